#include "mono_host.hpp"

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/object.h>
#include <mono/metadata/threads.h>

#include <mutex>
#include <string>

namespace velmora::test {
namespace {

class MonoHost final : public platform::ManagedHost {
public:
    std::optional<std::string> run(const std::filesystem::path& assembly, const std::string& type,
                                   const std::string& method, const std::string& argument, int& result) override {
        std::lock_guard guard(_lock);
        if (!_domain) {
            mono_config_parse(nullptr);  // the system's library map (mscorlib's own native helpers)
            _domain = mono_jit_init_version("velmora-tests", "v4.0.30319");
        }
        if (!_domain) return std::string("Mono did not start");
        mono_thread_attach(_domain);
        MonoAssembly* a = mono_domain_assembly_open(_domain, assembly.string().c_str());
        if (!a) return "cannot load " + assembly.string();
        auto dot = type.rfind('.');
        std::string ns = dot == std::string::npos ? "" : type.substr(0, dot);
        std::string name = dot == std::string::npos ? type : type.substr(dot + 1);
        MonoClass* klass = mono_class_from_name(mono_assembly_get_image(a), ns.c_str(), name.c_str());
        if (!klass) return "no type " + type;
        MonoMethod* m = mono_class_get_method_from_name(klass, method.c_str(), 1);
        if (!m) return "no method " + method;
        void* args[1] = {mono_string_new(_domain, argument.c_str())};
        MonoObject* exc = nullptr;
        MonoObject* ret = mono_runtime_invoke(m, nullptr, args, &exc);
        if (exc || !ret) return std::string("the entry threw");
        result = *static_cast<int*>(mono_object_unbox(ret));
        return std::nullopt;
    }

private:
    std::mutex _lock;
    MonoDomain* _domain = nullptr;
};

}  // namespace

std::shared_ptr<platform::ManagedHost> mono_host() {
    static auto host = std::make_shared<MonoHost>();
    return host;
}

}  // namespace velmora::test
