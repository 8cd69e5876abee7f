// Every provider's reply body, handed to the client through a transport that
// answers 200 with the fuzz input; the first byte picks the provider.
#include "ai/client.hpp"
#include "ai/providers.hpp"
#include "fuzz_support.hpp"
#include "platform/http.hpp"

namespace {

class CannedHttp final : public velmora::platform::HttpClient {
public:
    std::string body;
    velmora::platform::HttpResponse send(const velmora::platform::HttpRequest& request) override {
        velmora::platform::HttpResponse r;
        r.status = 200;
        r.reason = "OK";
        r.body = body;
        r.final_url = request.url;
        r.headers = {{"Content-Type", "application/json"}};
        return r;
    }
    velmora::platform::HttpResponse stream(const velmora::platform::HttpRequest& request,
                                           const velmora::platform::HttpChunkFn& on_chunk) override {
        auto r = send(request);
        on_chunk(r.body.data(), r.body.size(), r.body.size());
        r.body.clear();
        return r;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::ai;
    if (size == 0) return 0;
    static const std::vector<std::string> ids = provider_ids();
    const auto& spec = get_provider(ids[data[0] % ids.size()]);
    CannedHttp http;
    http.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    AiClientOptions options;
    options.http = &http;
    options.internet_available = [] { return true; };
    options.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    AiClient client(spec.id, "sk-fuzz-0123456789abcdef", "", spec.id == "custom" ? "http://127.0.0.1:9/v1" : "",
                    options);
    try {
        client.generate("Why did my FPS drop?");
    } catch (const std::exception&) {
        // a reply the client cannot use is an AiError, as documented
    }
    return 0;
}
