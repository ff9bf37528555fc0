/*
 * Checks tm::Inflate on gzip data that zlib compresses on the spot, by its result, its output
 * bytes and its log lines. Deflate makes the input, InflateBody hands it over as a begin and end
 * pointer, and LogCapture collects what was logged meanwhile. The damaged inputs are altered or
 * shortened copies of one good stream, so each fails at a known place.
 */
#include "FIO/Inflate.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace mirel {
namespace {

// Log lines go to a scratch folder for the whole program.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// Compresses `text` as one gzip member (windowBits 31) or, with 15, as a zlib stream.
std::vector<uint8_t> Deflate(const std::string& text, int windowBits = 31) {
    // Zeroed because deflateInit2 reads the allocator fields, where null selects zlib's own
    // allocator.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound is asked for after the init, as it depends on the stream's settings. The buffer
    // must take everything, since a single deflate call has to reach Z_STREAM_END.
    std::vector<uint8_t> out(deflateBound(&stream, uLong(text.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Text that compresses well but spans many 4096-byte output steps.
std::string LongText() {
    std::string text;
    // The pieces are 7 or 8 bytes long and come to 157930 bytes, about 38 steps of 4096 and a part
    // of one more.
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i % 97) + ";";
    return text;
}

bool InflateBody(std::vector<uint8_t>& out, const std::vector<uint8_t>& in, size_t cap = tm::kInflateMaxOutput) {
    return tm::Inflate(out, in.data(), in.data() + in.size(), cap);
}

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(InflateTest, EmptyInputIsAnEmptyBody) {
    LogCapture log;
    // Filled beforehand, to show that old contents are dropped also when there is nothing to
    // decode.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_TRUE(tm::Inflate(out, nullptr, nullptr));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(log.Size(), 0u);
}

TEST(InflateTest, DecodesAGzipBody) {
    const std::string text = LongText();
    std::vector<uint8_t> out{9};
    ASSERT_TRUE(InflateBody(out, Deflate(text)));
    EXPECT_EQ(AsText(out), text);

    // An empty text still makes a member with header and trailer, so this takes the decoding path,
    // unlike the empty input above.
    ASSERT_TRUE(InflateBody(out, Deflate("")));
    EXPECT_TRUE(out.empty());
}

TEST(InflateTest, OnlyTheFirstMemberIsDecoded) {
    std::vector<uint8_t> both = Deflate("first");
    const std::vector<uint8_t> second = Deflate("second");
    both.insert(both.end(), second.begin(), second.end());
    std::vector<uint8_t> out;
    EXPECT_TRUE(InflateBody(out, both));
    EXPECT_EQ(AsText(out), "first");
}

TEST(InflateTest, DamagedStreamsFailWithOneErrorLine) {
    const std::vector<uint8_t> good = Deflate(LongText());
    std::vector<uint8_t> badBody = good;
    // Starts behind the 10-byte gzip header, so the header check passes and the error arises in
    // the compressed data. Which message appears depends on the bits hit, hence the null line in
    // the table.
    for (size_t i = 20; i < 60; ++i) badBody[i] ^= 0x5A;
    std::vector<uint8_t> badTrailer = good;
    // The trailer is 8 bytes, four of CRC and then four of length, so the sixth from the end
    // belongs to the CRC.
    badTrailer[badTrailer.size() - 6] ^= 0xFF;  // the CRC

    const struct {
        const char* name;
        std::vector<uint8_t> input;
        const char* line;  // null: any "E: Inflate: " line
    } cases[] = {
        {"not gzip", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "E: Inflate: incorrect header check"},
        {"zlib instead of gzip", Deflate("text", 15), "E: Inflate: incorrect header check"},
        {"damaged body", badBody, nullptr},
        {"damaged checksum", badTrailer, "E: Inflate: incorrect data check"},
        {"cut in the body", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)),
         "E: Inflate: unexpected end of data"},
        {"cut in the trailer", std::vector<uint8_t>(good.begin(), good.end() - 3), "E: Inflate: unexpected end of data"},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 10), "E: Inflate: unexpected end of data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the count of one line covers this call alone.
        LogCapture log;
        std::vector<uint8_t> out;
        EXPECT_FALSE(InflateBody(out, c.input));
        ASSERT_EQ(log.Size(), 1u);
        if (c.line)
            EXPECT_EQ(log.Lines()[0], c.line);
        else
            EXPECT_EQ(log.Lines()[0].rfind("E: Inflate: ", 0), 0u);
    }

    LogCapture log;
    std::vector<uint8_t> out;
    EXPECT_FALSE(InflateBody(out, cases[0].input));
    EXPECT_TRUE(out.empty());
}

TEST(InflateTest, OutputIsCapped) {
    const std::string text = LongText();
    LogCapture log;
    std::vector<uint8_t> out;
    // The call fails but keeps what fits. 10000 is no multiple of 4096, so the cap falls inside
    // the third step and that step has to be cut short.
    EXPECT_FALSE(InflateBody(out, Deflate(text), 10000));
    EXPECT_EQ(out.size(), 10000u);
    EXPECT_EQ(AsText(out), text.substr(0, 10000));
    EXPECT_TRUE(log.Contains("E: Inflate: output exceeds 10000 bytes"));

    // Exactly the cap still fits.
    EXPECT_TRUE(InflateBody(out, Deflate(text), text.size()));
    EXPECT_EQ(out.size(), text.size());
}

}  // namespace
}  // namespace mirel
