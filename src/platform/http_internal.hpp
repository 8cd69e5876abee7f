#pragma once
// The part of the HTTP clients that is the same on every platform, shared by
// the libcurl and WinHTTP clients (not for use outside them).
#include <functional>
#include <string>

#include "platform/http.hpp"

namespace velmora::platform::detail {

// A response for `request` filled by `exchange`. A client never throws, so
// whatever `exchange` throws ends as an Other error with its text. A request
// with a header that breaks the header rules is refused as Other before
// `exchange` runs.
// Whole seconds for a message ("no data for 25 s"), at least 1.
std::string whole_seconds(double seconds);

HttpResponse guarded_exchange(const HttpRequest& request, const std::function<void(HttpResponse&)>& exchange);

}  // namespace velmora::platform::detail
