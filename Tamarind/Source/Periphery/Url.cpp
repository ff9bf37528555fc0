#include "Periphery/Url.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace mirel::tm {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Query keys whose values never reach a log line or an error text.
bool IsSecretKey(const TDesC8& key) {
    std::string lower(key.Ptr(), size_t(key.Length()));
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (std::string_view part : {"token", "secret", "password", "passwd", "assertion"})
        if (lower.find(part) != std::string::npos) return true;
    return lower == "pwd" || lower == "apikey" || lower == "api_key";
}

}  // namespace

void AppendEscaped(CStringA& out, const TDesC8& text) {
    static const char kHex[] = "0123456789ABCDEF";
    int32_t extra = 0;
    for (char c : text)
        if (!IsUnreserved(static_cast<unsigned char>(c))) extra += 2;
    if (text.Length() + extra == 0) return;
    out.Reserve(out.Length() + text.Length() + extra);
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (IsUnreserved(b)) {
            out.Append(c);
        } else {
            out.Append('%');
            out.Append(kHex[b >> 4]);
            out.Append(kHex[b & 0x0F]);
        }
    }
}

CStringA Escape(const TDesC8& text) {
    CStringA out;
    AppendEscaped(out, text);
    return out;
}

bool HasUrlScheme(const TDesC8& url, const TDesC8& scheme) {
    const int32_t length = scheme.Length();
    return url.Length() > length + 3 && url.Left(length).CompareNoCase(scheme) == 0 &&
           url.Mid(length, 3) == TDesC8("://");
}

bool IsHttpAddress(const TDesC8& url) { return HasUrlScheme(url, "http") || HasUrlScheme(url, "https"); }

CStringA FormQuery(const RequestArguments& query) {
    CStringA out;
    if (query.empty()) return out;
    out.Reserve(256);
    for (const auto& [key, values] : query) {
        for (const CStringA& value : values) {
            if (!out.IsEmpty()) out.Append('&');
            out.Append(key.Des());
            out.Append('=');
            AppendEscaped(out, value.Des());
        }
    }
    return out;
}

CStringA FormUrl(const TDesC8& base, const TDesC8& path, const RequestArguments& query) {
    CStringA url(base);
    if (!path.IsEmpty()) {
        url.Append('/');
        url.Append(path);
    }
    if (!query.empty()) {
        url.Append('?');
        url.Append(FormQuery(query).Des());
    }
    return url;
}

namespace tm_private {

CStringA MaskUrlSecrets(const TDesC8& url, bool formBody, bool everyValue) {
    const std::string_view text(url.Ptr(), size_t(url.Length()));
    std::string out;
    out.reserve(text.size());

    size_t start = 0;
    if (!formBody) {
        // The password of "scheme://user:password@host".
        size_t pos = 0;
        const size_t scheme = text.find("://");
        if (scheme != std::string_view::npos) {
            const size_t authority = scheme + 3;
            const size_t authorityEnd = std::min(text.find_first_of("/?#", authority), text.size());
            const size_t at = text.substr(0, authorityEnd).rfind('@');
            if (at != std::string_view::npos && at >= authority) {
                const size_t colon = text.substr(0, at).find(':', authority);
                if (colon != std::string_view::npos) {
                    out.append(text.substr(0, colon + 1));
                    out.append("***");
                    pos = at;
                }
            }
        }

        const size_t question = text.find('?', pos);
        if (question == std::string_view::npos) {
            out.append(text.substr(pos));
            return CStringA(out.data(), int32_t(out.size()));
        }
        out.append(text.substr(pos, question + 1 - pos));
        start = question + 1;
    }

    const size_t fragment = formBody ? text.size() : std::min(text.find('#', start), text.size());
    while (start <= fragment) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos || end > fragment) end = fragment;
        const std::string_view pair = text.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (equals != std::string_view::npos &&
            (everyValue || IsSecretKey(TDesC8(pair.data(), int32_t(equals))))) {
            out.append(pair.substr(0, equals + 1));
            out.append("***");
        } else {
            out.append(pair);
        }
        if (end < fragment) out.push_back('&');
        start = end + 1;
    }
    out.append(text.substr(fragment));
    return CStringA(out.data(), int32_t(out.size()));
}

}  // namespace tm_private
}  // namespace mirel::tm
