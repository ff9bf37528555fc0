// Option lists, default option sets, header lookup, URL building and the
// error record of ended transfers: everything that needs no server.

#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/TransferLimits.h"
#include "Periphery/Url.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::CStringA;
using tm::NetworkOptions;

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }
std::string Str(const tm::CString& text) { return Str(CStringA::FromWide(text)); }

// {id, "long:N" or "str:text"} per entry, in list order.
std::vector<std::string> Describe(const NetworkOptions& options) {
    std::vector<std::string> out;
    for (const NetworkOptions::Entry& e : options.GetEntries()) {
        if (e.value.GetType() == tm::TypeOf<long>())
            out.push_back(std::to_string(e.id) + "=" + std::to_string(tm::variant_cast<long>(e.value)));
        else if (e.value.GetType() == tm::TypeOf<CStringA>())
            out.push_back(std::to_string(e.id) + "='" + Str(tm::variant_cast<CStringA>(e.value)) + "'");
        else
            out.push_back(std::to_string(e.id) + "=?");
    }
    return out;
}

TEST(NetworkOptionsTest, SetReplacesInPlaceAndNeverChangesType) {
    NetworkOptions options;
    options.Set(20, 100L);
    options.Set(12, CStringA("agent"));
    options.Set(20, 200L);                // same type: replaced where it stands
    options.Set(20, CStringA("text"));    // other type: left alone
    options.Set(12, 5L);                  // other type: left alone
    const CStringA body("a=1");
    options.Set(16, body);
    options.Append(24, CStringA("X-A: 1"));
    options.Append(24, CStringA("X-B: 2"));
    EXPECT_EQ(Describe(options),
              (std::vector<std::string>{"20=200", "12='agent'", "16='a=1'", "24='X-A: 1'", "24='X-B: 2'"}));

    options.Remove(24);
    options.Remove(99);
    EXPECT_EQ(Describe(options), (std::vector<std::string>{"20=200", "12='agent'", "16='a=1'"}));
}

TEST(NetworkOptionsTest, PresenceNeedsTheTypeTheTransferLayerReads) {
    NetworkOptions options;
    options.Set(1, CStringA("x"));  // a method id with a text: not present
    options.Set(19, 7L);            // a text id with a number: not present
    options.Set(13, 0L);            // a switch: present whatever its value
    EXPECT_FALSE(options.IsPresent(1));
    EXPECT_FALSE(options.IsPresent(19));
    EXPECT_TRUE(options.IsPresent(13));
    EXPECT_FALSE(options.IsPresent(6));
    ASSERT_NE(options.FindLong(13), nullptr);
    EXPECT_EQ(*options.FindLong(13), 0L);
    EXPECT_EQ(options.FindString(19), nullptr);
}

TEST(NetworkOptionsTest, CloneSharesNothing) {
    tm::shared_ptr<NetworkOptions> source(new NetworkOptions());
    source->Set(12, CStringA("agent"));
    source->Set(21, 7000L);
    tm::shared_ptr<NetworkOptions> copy = source->Clone();
    ASSERT_NE(copy.get(), source.get());
    EXPECT_EQ(Describe(*copy), Describe(*source));
    EXPECT_NE(copy->GetEntries()[0].value.GetValuePtr(), source->GetEntries()[0].value.GetValuePtr());

    copy->Set(12, CStringA("other"));
    copy->Set(21, 1L);
    EXPECT_EQ(Describe(*source), (std::vector<std::string>{"12='agent'", "21=7000"}));
}

TEST(HttpOptionsTest, DefaultSetsInOrderAndCachedPerMethod) {
    tm::HttpOptions plain;
    EXPECT_EQ(Describe(*plain.CreateNetworkOptions()),
              (std::vector<std::string>{"6=1", "12='orbtv_agent/1.0'", "19='gzip'", "21=7000", "20=60000"}));

    tm::HttpOptions verbose(true);
    verbose.SetVerifyTls(false);
    EXPECT_EQ(Describe(*verbose.CreateNetworkOptions()),
              (std::vector<std::string>{"6=1", "12='orbtv_agent/1.0'", "19='gzip'", "21=7000", "20=60000", "18=1",
                                        "23=0"}));

    struct Row {
        tm::shared_ptr<NetworkOptions> (tm::HttpOptions::*get)();
        int method;
    };
    const Row rows[] = {{&tm::HttpOptions::GetOptionsForGet, 1},    {&tm::HttpOptions::GetOptionsForPost, 13},
                        {&tm::HttpOptions::GetOptionsForPut, 4},    {&tm::HttpOptions::GetOptionsForDelete, 3},
                        {&tm::HttpOptions::GetOptionsForPatch, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        tm::shared_ptr<NetworkOptions> first = (plain.*row.get)();
        EXPECT_EQ(first.get(), (plain.*row.get)().get());
        EXPECT_EQ(Describe(*first).back(), std::to_string(row.method) + "=1");
        EXPECT_EQ(first->GetEntries().size(), 6u);
    }
    EXPECT_NE(plain.GetOptionsForGet().get(), plain.GetOptionsForPost().get());
}

// A request whose header lines the test fills.
class HeaderRequest : public tm::NetworkRequest {
public:
    HeaderRequest() : NetworkRequest(nullptr, CStringA("http://h/"), nullptr, 0) {}
    void Finished() override {}
    void FinishedWithError(const tm::ErrorReason&) override {}
};

TEST(NetworkRequestTest, GetHeaderTakesFirstLineStartingWithName) {
    tm::shared_ptr<HeaderRequest> request(new HeaderRequest());
    EXPECT_EQ(request->GetResponseCode(), -1);
    EXPECT_EQ(request->GetDownloadedSize(), -1.0);
    EXPECT_TRUE(request->IsInFlight());
    for (const char* line : {"HTTP/1.1 206 Partial Content\r\n", "Content-Range: bytes 0-1/5000\r\n",
                             "Content-Length:  \t 2 \r\n", "X-Flag\r\n", "X-Empty:", "X-Colon-Last:\r\n",
                             "X-Twice: first\r\n", "X-Twice: second\r\n", "x-lower: case\r\n"})
        request->AddHeader(line, int(std::char_traits<char>::length(line)));

    const struct {
        const char* name;
        const char* value;
    } rows[] = {
        {"Content", "bytes 0-1/5000"},  // a prefix of a longer name matches
        {"Content-Length", "2"},
        {"X-Flag", ""},                 // no ':'
        {"X-Empty", ""},                // ':' is the last character
        {"X-Colon-Last", ""},
        {"X-Twice", "first"},
        {"X-Lower", ""},                // case matters
        {"Missing", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(Str(request->GetHeader(row.name)), row.value) << row.name;
}

TEST(NetworkRequestTest, BodyStartsNullAndBlobReportsEmptyAsNull) {
    tm::shared_ptr<HeaderRequest> request(new HeaderRequest());
    EXPECT_FALSE(request->GetBody());
    tm::Blob empty;
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_TRUE(empty.GetPath().IsEmpty());

    request->OnData("ab", 2);
    request->OnData("c", 1);
    ASSERT_TRUE(request->GetBody());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request->GetBody()->GetData()), request->GetBody()->GetSize()),
              "abc");
}

TEST(UrlTest, FormUrlAndQuery) {
    tm::RequestArguments args;
    args["b"] = {CStringA("1")};
    args["a"] = {CStringA("x y"), CStringA("z")};
    args["c"] = {};
    EXPECT_EQ(Str(tm::FormQuery(args)), "a=x%20y&a=z&b=1");
    EXPECT_EQ(Str(tm::FormQuery({})), "");

    EXPECT_EQ(Str(tm::FormUrl("http://h", "", {})), "http://h");
    EXPECT_EQ(Str(tm::FormUrl("http://h", "", args)), "http://h?a=x%20y&a=z&b=1");
    EXPECT_EQ(Str(tm::FormUrl("http://h", "p/q r", {{CStringA("k"), {CStringA("v")}}})), "http://h/p/q r?k=v");
}

TEST(UrlTest, EscapeKeepsUnreservedOnly) {
    EXPECT_EQ(Str(tm::Escape("AZaz09-._~")), "AZaz09-._~");
    EXPECT_EQ(Str(tm::Escape("a b/c?d=e&f+g%")), "a%20b%2Fc%3Fd%3De%26f%2Bg%25");
    EXPECT_EQ(Str(tm::Escape("\xC3\xA9\x01\xFF")), "%C3%A9%01%FF");
    EXPECT_EQ(Str(tm::Escape("")), "");
    CStringA out("x=");
    tm::AppendEscaped(out, "1 2");
    tm::AppendEscaped(out, "");
    EXPECT_EQ(Str(out), "x=1%202");
}

TEST(UrlTest, MaskUrlSecrets) {
    const struct {
        const char* url;
        bool formBody;
        const char* masked;
    } rows[] = {
        {"http://h/p", false, "http://h/p"},
        {"http://h/p?a=1&access_token=abc&Refresh_Token=def&b=2", false,
         "http://h/p?a=1&access_token=***&Refresh_Token=***&b=2"},
        {"https://h/t?password=pw&client_secret=s&client_id=id#frag", false,
         "https://h/t?password=***&client_secret=***&client_id=id#frag"},
        {"http://user:pw@h:80/p?api_key=k", false, "http://user:***@h:80/p?api_key=***"},
        {"http://user@h/p?token", false, "http://user@h/p?token"},
        {"http://h/p?x=1&", false, "http://h/p?x=1&"},
        {"http://h/oauth/token?assertion=a.b.c&device_token=d&grant_type=x", false,
         "http://h/oauth/token?assertion=***&device_token=***&grant_type=x"},
        // A POST body: the whole text is the query; '?', '#' and "://" inside it are plain bytes.
        {"access_token=t&client_id=c&password=p%3F&assertion=a#b&scope=x://y?z", true,
         "access_token=***&client_id=c&password=***&assertion=***&scope=x://y?z"},
        {"refresh_token=r", true, "refresh_token=***"},
        {"", true, ""},
        {"a=1&&b", true, "a=1&&b"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Str(tm::tm_private::MaskUrlSecrets(row.url, row.formBody)), row.masked) << row.url;
}

TEST(UrlTest, MaskUrlSecretsEveryValue) {
    const struct {
        const char* url;
        const char* masked;
    } rows[] = {
        {"http://cdn/live.m3u8?sig=abc&user=42&flag#t=3", "http://cdn/live.m3u8?sig=***&user=***&flag#t=3"},
        {"http://u:pw@cdn/a.mpd", "http://u:***@cdn/a.mpd"},
        {"udp://@239.0.0.1:1234", "udp://@239.0.0.1:1234"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Str(tm::tm_private::MaskUrlSecrets(row.url, false, true)), row.masked) << row.url;
}

TEST(TransferErrorTest, RecordOfEachOutcome) {
    const struct {
        int curlCode;
        long status;
        int code;
        const char* text;
    } rows[] = {
        {0, 200, 0, ""},       {0, 304, 0, ""},        {0, 399, 0, ""},
        {0, 404, 404, "HTTP error"}, {0, 400, 400, "HTTP error"}, {0, 199, 199, "HTTP error"},
        {0, 100, 100, "HTTP error"}, {0, 99, 418, "HTTP error"},  {0, 0, 418, "HTTP error"},
        {7, 0, -7, "Curl error"},    {60, 0, -60, "Curl error"},  {42, 200, -42, "Curl error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.curlCode) + "/" + std::to_string(row.status));
        const tm::ErrorReason r = tm::tm_private::MakeTransferError(row.curlCode, row.status, 7000, 60000, 5, "http://h/");
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(Str(r.error), row.text);
        EXPECT_TRUE(r.errorMessage.IsEmpty());
    }

    const tm::ErrorReason timeout =
        tm::tm_private::MakeTransferError(28, 0, 0, 60000, 1234, "http://h/p?access_token=abc&x=1");
    EXPECT_EQ(timeout.code, -28);
    EXPECT_EQ(Str(timeout.error),
              "Curl error CURLE_OPERATION_TIMEDOUT: conn_timeout=0 total_timeout=60000 duration=1234, "
              "url=http://h/p?access_token=***&x=1");
}

// Every kind of request with its largest body, time-outs and low-speed rule.
TEST(TransferLimitsTest, EachKindHasItsCapsAndTheSetsOwnLimitsWin) {
    constexpr int64_t MiB = int64_t(1) << 20;
    const struct {
        tm::RequestKind kind;
        int64_t maxBody;
        long connect, total, lowSpeed, lowSpeedTime;
    } rows[] = {
        {tm::RequestKind::Other, 16 * MiB, 7000, 60000, 64, 20000},
        {tm::RequestKind::BackEnd, 64 * MiB, 7000, 60000, 64, 20000},
        {tm::RequestKind::Picture, 16 * MiB, 7000, 60000, 64, 20000},
        {tm::RequestKind::Text, 4 * MiB, 7000, 60000, 64, 20000},
        {tm::RequestKind::Download, 1024 * MiB, 15000, 0, 1024, 60000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.kind));
        const tm::shared_ptr<NetworkOptions> options = tm::WithRequestKind(nullptr, row.kind);
        EXPECT_EQ(tm::GetRequestKind(*options), row.kind);
        const tm::TransferLimits limits = tm::GetTransferLimits(*options);
        EXPECT_EQ(limits.maxBody, row.maxBody);
        EXPECT_EQ(limits.maxHeader, 256 * 1024);
        EXPECT_EQ(limits.connectTimeoutMs, row.connect);
        EXPECT_EQ(limits.totalTimeoutMs, row.total);
        EXPECT_EQ(limits.lowSpeedLimit, row.lowSpeed);
        EXPECT_EQ(limits.lowSpeedTimeMs, row.lowSpeedTime);
        // Every kind is bounded in time: a total time-out or a low-speed rule.
        EXPECT_TRUE(limits.totalTimeoutMs > 0 || limits.lowSpeedLimit > 0);
        EXPECT_EQ(tm::TakesAnySlot(row.kind), row.kind == tm::RequestKind::BackEnd);
    }

    // No kind, or one the table does not know, is Other; the set's own limits win,
    // a body no larger than 31 bits allow, and a rule without its time is no rule.
    NetworkOptions options;
    EXPECT_EQ(tm::GetRequestKind(options), tm::RequestKind::Other);
    options.Set(tm::OptRequestKind, 99L);
    EXPECT_EQ(tm::GetRequestKind(options), tm::RequestKind::Other);
    options.Set(tm::OptRequestKind, long(tm::RequestKind::Picture));
    options.Set(tm::OptMaxBodySize, 100L);
    options.Set(tm::OptConnectTimeout, 1000L);
    options.Set(tm::OptTotalTimeout, 0L);
    options.Set(tm::OptLowSpeedLimit, 10L);
    tm::TransferLimits limits = tm::GetTransferLimits(options);
    EXPECT_EQ(limits.maxBody, 100);
    EXPECT_EQ(limits.connectTimeoutMs, 1000);
    EXPECT_EQ(limits.totalTimeoutMs, 0);
    EXPECT_EQ(limits.lowSpeedLimit, 10);
    EXPECT_EQ(limits.lowSpeedTimeMs, 20000);
    options.Set(tm::OptMaxBodySize, 0L);
    options.Set(tm::OptLowSpeedTime, 0L);
    limits = tm::GetTransferLimits(options);
    EXPECT_EQ(limits.maxBody, 16 * MiB);
    EXPECT_EQ(limits.lowSpeedLimit, 0);
    options.Set(tm::OptMaxBodySize, long(int64_t(5) << 30));
    EXPECT_EQ(tm::GetTransferLimits(options).maxBody, 0x7fffffff);

    // Marking copies: the source set stays as it was.
    NetworkOptions source;
    source.Set(tm::OptGet, 1L);
    const tm::shared_ptr<NetworkOptions> marked = tm::WithRequestKind(&source, tm::RequestKind::Text);
    EXPECT_EQ(Describe(*marked), (std::vector<std::string>{"1=1", "30=3"}));
    EXPECT_EQ(Describe(source), (std::vector<std::string>{"1=1"}));
}

TEST(TransferErrorTest, LimitsNameWhatEndedTheTransfer) {
    tm::TransferLimits limits;
    limits.maxBody = 65536;
    limits.maxHeader = 262144;
    limits.connectTimeoutMs = 7000;
    limits.totalTimeoutMs = 60000;
    limits.lowSpeedLimit = 64;
    limits.lowSpeedTimeMs = 20000;
    using Stop = tm::tm_private::TransferStop;
    const struct {
        int curlCode;
        Stop stop;
        int code;
        const char* text;
    } rows[] = {
        {28, Stop::None, -28,
         "Curl error CURLE_OPERATION_TIMEDOUT: conn_timeout=7000 total_timeout=60000 duration=5, "
         "url=http://h/p?access_token=***"},
        {28, Stop::LowSpeed, -28,
         "Curl error CURLE_OPERATION_TIMEDOUT: low_speed_limit=64 low_speed_time=20000 duration=5, "
         "url=http://h/p?access_token=***"},
        // The library says a write failed or the announced size was too large: the stop decides.
        {23, Stop::BodySize, -63, "Curl error CURLE_FILESIZE_EXCEEDED: max_size=65536, url=http://h/p?access_token=***"},
        {63, Stop::BodySize, -63, "Curl error CURLE_FILESIZE_EXCEEDED: max_size=65536, url=http://h/p?access_token=***"},
        {23, Stop::HeaderSize, -63,
         "Curl error CURLE_FILESIZE_EXCEEDED: max_header_size=262144, url=http://h/p?access_token=***"},
        {0, Stop::BodySize, -63, "Curl error CURLE_FILESIZE_EXCEEDED: max_size=65536, url=http://h/p?access_token=***"},
        {23, Stop::None, -23, "Curl error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const tm::ErrorReason r =
            tm::tm_private::MakeTransferError(row.curlCode, 200, limits, row.stop, 5, "http://h/p?access_token=abc");
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(Str(r.error), row.text);
    }
    EXPECT_EQ(tm::kTooLargeErrorCode, -63);
}

}  // namespace
}  // namespace mirel
