#pragma once
// Building request addresses: query maps, URL escaping, and the masked form
// of an address for log lines and error texts.

#include "Core/String.h"

#include <map>
#include <vector>

namespace mirel::tm {

// Query arguments: key -> values, keys in byte-wise order.
using RequestArguments = std::map<CStringA, std::vector<CStringA>>;

// base, then "/" and the path when it is not empty, then "?" and the query
// when there are arguments. Only the query values are escaped.
CStringA FormUrl(const TDesC8& base, const TDesC8& path, const RequestArguments& query);
// "key=value" pairs joined by "&", keys in map order and unescaped, one pair
// per value in vector order, values escaped; a key without values adds nothing.
CStringA FormQuery(const RequestArguments& query);
// Appends the text with every byte but A-Z a-z 0-9 - . _ ~ written as "%XX"
// (upper-case hexadecimal). Any thread.
void AppendEscaped(CStringA& out, const TDesC8& text);
CStringA Escape(const TDesC8& text);
// True when the text begins with the scheme and "://" (any case) and goes on after it.
bool HasUrlScheme(const TDesC8& url, const TDesC8& scheme);
// True when the text begins with "http://" or "https://" (any case) and goes on after it.
bool IsHttpAddress(const TDesC8& url);

namespace tm_private {

// The address with the values of secret query keys (tokens, passwords,
// secrets, assertions, API keys) and the password of user information replaced
// by "***", for log lines and error texts. With `formBody` the whole text is
// one query ("a=1&b=2", a POST body). With `everyValue` every query value is
// replaced, whatever its key (stream addresses carry signed tokens under any
// name). Any thread.
CStringA MaskUrlSecrets(const TDesC8& url, bool formBody = false, bool everyValue = false);

}  // namespace tm_private
}  // namespace mirel::tm
