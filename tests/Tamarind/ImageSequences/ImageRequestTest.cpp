/*
 * Tests image downloads against a local server: the plain request, which decodes once the body is
 * complete, and the progressive one, which can also report a partial picture on the way. The tests
 * pump the network manager themselves, and the callbacks count their calls in an ImageOutcome. The
 * server can hold a body at a chosen byte until its gate is released, and the tick moves only when
 * a test advances it. That lets a test fix how much data and time a request has seen before it
 * checks the counts.
 */
#include "BitmapWorkshop/BitmapWorkshop.h"
#include "BitmapWorkshop/ImageReaders.h"
#include "Core/Function.h"
#include "ImageSequences/ImageRequest.h"
#include "Periphery/NetworkManager.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/VirtualTime.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Registered during static initialization, so it is in place before the tests run. GoogleTest
// takes ownership of the object.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Offset of the n-th (from 1) start-of-scan marker FF DA, or the size.
size_t ScanStart(const Bytes& jpeg, int n) {
    // The count drops only when a marker is found, because && evaluates --n last. With n = 3 the
    // result is the offset just after two whole scans. Writing i + 1 < size() also keeps an empty
    // input from wrapping around.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && --n == 0) return i;
    return jpeg.size();
}

// What the callbacks of one request saw.
struct ImageOutcome {
    int progress = 0;
    int successes = 0;
    int failures = 0;
    std::vector<uint32_t> progressSizes;  // the file size at each progress call
    // The latest picture handed out, by a progress call or by the success.
    TWebImage image;
    ErrorReason error;

    // Tests expect exactly one end for a request that runs to completion, and none for a released
    // one.
    int Ends() const { return successes + failures; }

    // The three callbacks hold a plain pointer to this object, so it must stay in place while a
    // request can still call it. Tests reset it by assignment, which keeps the address.
    Function<void, TWebImage> Progress() {
        return MakeStaticFunction<void, TWebImage>([this](TWebImage value) {
            ++progress;
            // The size is stored at the time of the call, since the file may go on growing
            // afterwards.
            progressSizes.push_back(value.file ? value.file->GetSize() : 0);
            image = value;
        });
    }
    Function<void, TWebImage> Success() {
        return MakeStaticFunction<void, TWebImage>([this](TWebImage value) {
            ++successes;
            image = value;
        });
    }
    Function<void, ErrorReason> Failure() {
        return MakeStaticFunction<void, ErrorReason>([this](ErrorReason value) {
            ++failures;
            error = value;
        });
    }
};

class ImageRequestTest : public ::testing::Test {
protected:
    ImageRequestTest() {
        // The same picture in both encodings, so the tests differ only in how the scans are laid
        // out.
        progressive = EncodeJpeg(Gradient(256, 256, 3), JpegOptions{true});
        baseline = EncodeJpeg(Gradient(256, 256, 3), JpegOptions{false});
        server.PutFile("progressive.jpg", Text(progressive));
        server.PutFile("baseline.jpg", Text(baseline));
        Pixels rgb = Gradient(40, 30, 3);
        server.PutFile("image.png", Text(EncodePng(40, 30, RowsOf(rgb), PngType(PNG_COLOR_TYPE_RGB))));
    }

    CStringA Url(const std::string& path) const { return CStringA(server.Url(path).c_str()); }

    // The caller must keep the returned handle: once it is released, no callback is made.
    shared_ptr<RequestHandleImpl<ProgressiveImageRequest>> FireProgressive(const std::string& path) {
        return FireProgressiveImageRequest(manager.get(), Url(path), outcome.Progress(), outcome.Success(),
                                           outcome.Failure(), nullptr);
    }
    // A failure ends the wait too, so a test still has to check which of the two ends it got.
    bool PumpUntilEnded() {
        return PumpUntil(*manager, [this] { return outcome.Ends() > 0; });
    }
    // The bytes the request holds so far.
    static uint32_t Received(const shared_ptr<RequestHandleImpl<ProgressiveImageRequest>>& handle) {
        // There may be no body yet, which counts as 0 bytes.
        const shared_ptr<Blob>& body = handle->GetRequest()->GetBody();
        return body ? body->GetSize() : 0;
    }

    Bytes progressive;
    Bytes baseline;
    LoopbackServer server;  // outlives the manager
    VirtualTime time;       // the tick stands still unless a test moves it
    shared_ptr<CurlManager> manager{new CurlManager()};
    ImageOutcome outcome;
};

TEST_F(ImageRequestTest, APngDownloadMakesNoProgressCallAndOneSuccessWithAPngReader) {
    auto handle = FireProgressive("/files/image.png?whole=1&rate=20000");
    ASSERT_TRUE(PumpUntilEnded());
    // Pumping on after the first end would let a second success or a late progress call show up in
    // the counts.
    ASSERT_TRUE(PumpUntilIdle(*manager));
    EXPECT_EQ(outcome.progress, 0);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(handle->GetRequest()->GetImageKind(), IMAGE_FORMAT_PNG);
    ASSERT_NE(dynamic_cast<PNGReader*>(outcome.image.reader.get()), nullptr);
    EXPECT_EQ(outcome.image.reader->GetWidth(), 40u);
    EXPECT_EQ(outcome.image.reader->GetHeight(), 30u);
    EXPECT_EQ(std::string(outcome.image.url.Ptr(), size_t(outcome.image.url.Length())),
              server.Url("/files/image.png?whole=1&rate=20000"));
}

TEST_F(ImageRequestTest, AProgressiveJpegInManyPiecesWithin500MsMakesOneProgressCall) {
    // More than 4000 bytes means over twenty 200-byte chunks, so the single progress call below
    // isn't due to the file arriving in one piece.
    ASSERT_GT(progressive.size(), 4000u);
    // 200-byte chunks every 10 ms while the tick stands still.
    auto handle = FireProgressive("/files/progressive.jpg?whole=1&rate=20000");
    ASSERT_TRUE(PumpUntilEnded());
    // The first usable scan is reported. No time passes on the tick, so the later scans aren't
    // reported separately.
    EXPECT_EQ(outcome.progress, 1);
    EXPECT_EQ(outcome.successes, 1);
    ASSERT_EQ(outcome.progressSizes.size(), 1u);
    // The progress call came while part of the file was still on its way.
    EXPECT_LT(outcome.progressSizes[0], progressive.size());
    // The success hands out the same streaming reader, which now sees every scan.
    auto* jpeg = dynamic_cast<JPEGReader*>(outcome.image.reader.get());
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(outcome.image.reader, handle->GetRequest()->GetReader());
    EXPECT_GT(jpeg->GetAvailableScans(), 1);
    EXPECT_EQ(outcome.image.file->GetSize(), progressive.size());
}

TEST_F(ImageRequestTest, ANewScanIsReportedAgainOnlyAfterMoreThan500Ms) {
    const size_t held = ScanStart(progressive, 3);  // two whole scans, then the gate
    // ScanStart returns the full size when there is no third scan, and then the gate would hold
    // nothing back.
    ASSERT_LT(held, progressive.size());
    const struct {
        uint32_t wait;
        int calls;
    } rows[] = {{500, 1}, {501, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.wait);
        outcome = ImageOutcome();
        auto handle = FireProgressive("/files/progressive.jpg?hold=" + std::to_string(held));
        // Waits for exactly the held bytes, so the first report has been made before the clock
        // moves.
        ASSERT_TRUE(PumpUntil(*manager, [&] { return Received(handle) == held; }));
        EXPECT_EQ(outcome.progress, 1);
        // The clock has to move before the gate opens, so that the remaining scans arrive at the
        // later time.
        time.Advance(row.wait);
        server.GetGate().Release(1);
        ASSERT_TRUE(PumpUntilEnded());
        EXPECT_EQ(outcome.progress, row.calls);
        EXPECT_EQ(outcome.successes, 1);
    }
}

TEST_F(ImageRequestTest, ABaselineJpegIsReportedOnlyOnceItsWholeScanHasArrived) {
    const size_t half = baseline.size() / 2;
    auto handle = FireProgressive("/files/baseline.jpg?hold=" + std::to_string(half));
    ASSERT_TRUE(PumpUntil(*manager, [&] { return Received(handle) == half; }));
    EXPECT_EQ(handle->GetRequest()->GetImageKind(), IMAGE_FORMAT_JPEG);
    // Half the file is enough to recognise the format but not for a picture, as a baseline file
    // can't show a coarse version first.
    EXPECT_EQ(outcome.progress, 0);
    server.GetGate().Release(1);
    ASSERT_TRUE(PumpUntilEnded());
    EXPECT_EQ(outcome.successes, 1);
    // Whether there is a call before the success depends on how the last bytes are split, so both
    // 0 and 1 are accepted.
    EXPECT_LE(outcome.progress, 1);
    // Only the end-of-image marker may still be missing at a progress call.
    for (uint32_t size : outcome.progressSizes) EXPECT_GE(size, baseline.size() - 2);
}

TEST_F(ImageRequestTest, AReleasedHandleMakesNoCallEvenWhenTheDownloadCompletes) {
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "progressive");
        outcome = ImageOutcome();
        // The gate's count runs on through both rounds, so the wait below compares it with the
        // value before this request.
        const int arrived = server.GetGate().Arrived();
        // Both kinds of handle fit this base type, so one variable can own either.
        shared_ptr<Referenced> handle;
        const std::string path = "/files/progressive.jpg?hold=" + std::to_string(ScanStart(progressive, 3));
        if (plain)
            handle = FireImageRequest(manager.get(), Url(path), outcome.Success(), outcome.Failure(), nullptr);
        else
            handle = FireProgressive(path);
        // Makes sure the download is under way and held before the handle is dropped.
        ASSERT_TRUE(WaitUntil([&] { return server.GetGate().Arrived() > arrived; }));
        handle.reset();
        server.GetGate().Release(1);
        // Runs the manager until nothing is left to do; a callback that still came would be
        // counted by then.
        ASSERT_TRUE(PumpUntilIdle(*manager));
        EXPECT_EQ(outcome.Ends(), 0);
    }
}

TEST_F(ImageRequestTest, AnEmptyBodyFailsWithCodeMinusOneAndNetworkErrorsPassAsTheyCame) {
    const struct {
        const char* path;
        int32_t code;
    } rows[] = {{"/status/200", -1}, {"/status/404", 404}};
    for (const auto& row : rows) {
        for (const bool plain : {false, true}) {
            SCOPED_TRACE(std::string(row.path) + (plain ? " plain" : " progressive"));
            outcome = ImageOutcome();
            shared_ptr<Referenced> handle;
            if (plain)
                handle = FireImageRequest(manager.get(), Url(row.path), outcome.Success(), outcome.Failure(), nullptr);
            else
                handle = FireProgressive(row.path);
            ASSERT_TRUE(PumpUntilEnded());
            EXPECT_EQ(outcome.successes, 0);
            EXPECT_EQ(outcome.failures, 1);
            EXPECT_EQ(outcome.error.code, row.code);
            // The texts are checked only for the empty body; for 404 just the code is compared.
            if (row.code == -1) {
                EXPECT_TRUE(outcome.error.error.IsEmpty());
                EXPECT_TRUE(outcome.error.errorMessage.IsEmpty());
            }
        }
    }
}

TEST_F(ImageRequestTest, ThePlainRequestDecodesOnceTheBodyIsComplete) {
    const size_t held = ScanStart(progressive, 3);
    auto handle = FireImageRequest(manager.get(), Url("/files/progressive.jpg?hold=" + std::to_string(held)),
                                   outcome.Success(), outcome.Failure(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return server.GetGate().Arrived() == 1; }));
    // Twenty rounds with the body held give a premature callback a chance to appear.
    for (int i = 0; i < 20; ++i) PumpOnce(*manager);
    EXPECT_EQ(outcome.Ends(), 0);
    server.GetGate().Release(1);
    ASSERT_TRUE(PumpUntilEnded());
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.progress, 0);
    ASSERT_TRUE(outcome.image.reader);
    EXPECT_EQ(outcome.image.reader->GetWidth(), 256u);
    EXPECT_EQ(outcome.image.file->GetSize(), progressive.size());
    // The whole file: the pixels of the complete picture.
    const shared_ptr<ImageReader> whole = ReadImage(FileOf(progressive));
    Bytes pixels(outcome.image.reader->GetDataSize()), expected(whole->GetDataSize());
    outcome.image.reader->ReadBuffer(pixels.data(), uint32_t(pixels.size()));
    whole->ReadBuffer(expected.data(), uint32_t(expected.size()));
    EXPECT_EQ(pixels, expected);
}

TEST_F(ImageRequestTest, WithoutAManagerNothingIsSent) {
    // Without a manager both functions return a null handle, and the server sees no request.
    EXPECT_FALSE(FireImageRequest(nullptr, Url("/files/image.png"), outcome.Success(), outcome.Failure(), nullptr));
    EXPECT_FALSE(FireProgressiveImageRequest(nullptr, Url("/files/image.png"), outcome.Progress(), outcome.Success(),
                                             outcome.Failure(), nullptr));
    EXPECT_TRUE(server.Seen().empty());
}

}  // namespace
}  // namespace mirel::tm
