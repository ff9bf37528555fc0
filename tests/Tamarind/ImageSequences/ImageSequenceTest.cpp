/*
 * Checks how an ImageSequence turns the time of its AnimaControl into an index and the index into
 * a texture. The index tests set the control by hand and never call Start. The fixture tests write
 * small PNG files, start a sequence on the kit, then move the time and compare texture pointers to
 * see what was kept, shared or made again. Nothing here runs a clock: time, play rate, weight and
 * frame number change only when a test assigns them.
 */
#include "ImageSequences/ImageSequence.h"
#include "TestSupport/ImageTrackKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the pointer, so it must not be deleted here.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

// The first pixel of level 0.
Rgba FirstPixel(const shared_ptr<Texture>& texture) {
    // The texture must be non-null and two-dimensional, as the result is dereferenced at once;
    // callers assert the pointer first or rely on a loaded one.
    Texture2D& view = *texture->AsTexture2D();
    // Room for the whole level at 4 bytes a pixel, since ReadPixels fills all of it; a 4 by 4
    // image needs 64 bytes.
    std::vector<uint8_t> pixels(size_t(view.m_Width) * view.m_Height * 4);
    view.ReadPixels(0, pixels.data());
    return Rgba{pixels[0], pixels[1], pixels[2], pixels[3]};
}

// "f0.png", "f1.png", ...
std::string FrameName(int index) {
    std::string name = "f";
    name += std::to_string(index);
    return name += ".png";
}

// Builds a sequence that is not started: it has file names and a control, but no texture has been
// asked for. Without times the images are spread evenly over the duration; otherwise the times say
// when each image begins.
shared_ptr<ImageSequence> Sequence(int count, float duration, std::vector<float> times = {}) {
    shared_ptr<ImageSequence> sequence(new ImageSequence());
    sequence->m_AnimaControl = AnimaControl::Create();
    for (int i = 0; i < count; ++i) sequence->Textures.emplace_back(FrameName(i).c_str());
    sequence->Duration = duration;
    sequence->Times = std::move(times);
    return sequence;
}

// Evenly spread images switch halfway between their places. Five images over 2 s lie 0.5 s apart,
// so 0.24 s is still index 0 and 0.26 s is already 1. With times, the last entry not after the
// current time wins: 0.99 gives 0 and 1.0 gives 1. Past the end, both forms hold the last image.
TEST(ImageSequenceIndex, TheIndexFollowsTheTime) {
    struct Row {
        const char* what;
        std::vector<float> times;
        float timeEnd;
        float time;
        int32_t index;
    } rows[] = {
        {"even", {}, 0.0f, 1.0f, 2},
        {"even", {}, 0.0f, 0.24f, 0},
        {"even", {}, 0.0f, 0.26f, 1},
        {"even", {}, 0.0f, 2.0f, 4},
        {"even, held after the end", {}, 0.0f, 5.0f, 4},
        {"times", {0.0f, 1.0f, 2.0f}, 3.0f, 0.0f, 0},
        {"times", {0.0f, 1.0f, 2.0f}, 3.0f, 0.99f, 0},
        {"times", {0.0f, 1.0f, 2.0f}, 3.0f, 1.0f, 1},
        {"times", {0.0f, 1.0f, 2.0f}, 3.0f, 2.0f, 2},
        {"times", {0.0f, 1.0f, 2.0f}, 3.0f, 2.9f, 2},
        {"times", {0.0f, 1.0f, 2.0f}, 3.0f, 7.0f, 2},
    };
    for (const Row& row : rows) {
        // The count must match the rows: five names for the even ones, three for the lists of
        // three times.
        const int count = row.times.empty() ? 5 : 3;
        shared_ptr<ImageSequence> sequence = Sequence(count, 2.0f, row.times);
        sequence->m_AnimaControl->TimeEnd = row.timeEnd;
        sequence->m_AnimaControl->Time = row.time;
        EXPECT_EQ(sequence->GetCurrentIndex(), row.index) << row.what << " at " << row.time;
    }
}

// With no images GetValue returns weight 0, meaning there is no value to use. With a duration of 0
// there is no spacing to compute an index from, and the first image is taken.
TEST(ImageSequenceIndex, AnEmptyListOrADurationOf0GivesNothing) {
    shared_ptr<ImageSequence> empty = Sequence(0, 2.0f);
    empty->m_AnimaControl->Time = 1.0f;
    shared_ptr<Texture> texture;
    EXPECT_EQ(empty->GetValue(texture), 0.0f);
    shared_ptr<ImageSequence> still = Sequence(3, 0.0f);
    still->m_AnimaControl->Time = 1.0f;
    EXPECT_EQ(still->GetCurrentIndex(), 0);
}

class ImageSequenceTest : public ::testing::Test {
protected:
    ImageSequenceTest() {
        for (int i = 0; i < 3; ++i) kit.skin.WritePng(FrameName(i), 4, 4, kRed);
    }

    // The three images over 2 s lie 1 s apart, so index and time in seconds are the same number,
    // which At relies on. The hint is set before Start.
    shared_ptr<ImageSequence> Started(int32_t hint) {
        shared_ptr<ImageSequence> sequence = Sequence(3, 2.0f);
        sequence->Hint = hint;
        sequence->m_AnimaControl->TimeEnd = 2.0f;
        sequence->Start(&kit);
        return sequence;
    }
    // The texture at index 0, 1 or 2 (time 0, 1 or 2).
    static shared_ptr<Texture> At(ImageSequence& sequence, int32_t index, float rate = 1.0f) {
        sequence.m_AnimaControl->Time = float(index);
        // Set on every call, so a backward step does not leak into the next call that leaves the
        // rate out.
        sequence.m_AnimaControl->PlayRate = rate;
        shared_ptr<Texture> texture;
        // Holds only while the control's weight is 1; a test that changes the weight has to call
        // GetValue itself.
        EXPECT_EQ(sequence.GetValue(texture), 1.0f);
        return texture;
    }

    ImageTrackKit kit;
};

TEST_F(ImageSequenceTest, Hint0TakesTheTexturesOfTheCache) {
    shared_ptr<Texture> cached = kit.cache->GetTexture(TDesC8("f1.png"));
    kit.cache->Add(TDesC8("f1.png"), cached, nullptr, 0);
    shared_ptr<ImageSequence> sequence = Started(ImageSequence::kHintCache);
    EXPECT_EQ(At(*sequence, 1), cached);
    const shared_ptr<Texture> first = At(*sequence, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(At(*sequence, 1), cached);
    EXPECT_EQ(At(*sequence, 0), first);  // kept
}

// Jumping from index 2 to 0 at a positive rate drops nothing, so t2 comes back. At rate -1,
// showing index 1 releases index 2 but keeps 0 and 1.
TEST_F(ImageSequenceTest, Hint1KeepsTexturesPlayingForwardAndDropsThoseAfterTheIndexPlayingBack) {
    shared_ptr<ImageSequence> sequence = Started(ImageSequence::kHintForward);
    const shared_ptr<Texture> t0 = At(*sequence, 0), t1 = At(*sequence, 1), t2 = At(*sequence, 2);
    ASSERT_TRUE(t0 && t1 && t2);
    EXPECT_EQ(t0->AsTexture2D()->m_Width, 4u);
    EXPECT_EQ(At(*sequence, 0), t0);
    EXPECT_EQ(At(*sequence, 2), t2);
    EXPECT_EQ(At(*sequence, 1, -1.0f), t1);  // kept; index 2 is let go
    // t2 is still held by the test, so a newly made texture cannot have its address and the
    // comparison is reliable.
    EXPECT_NE(At(*sequence, 2, -1.0f), t2);
    EXPECT_EQ(At(*sequence, 0, -1.0f), t0);
}

TEST_F(ImageSequenceTest, Hint2MakesANewTextureAtEachChange) {
    shared_ptr<ImageSequence> sequence = Started(2);
    const shared_ptr<Texture> t0 = At(*sequence, 0), t1 = At(*sequence, 1);
    ASSERT_TRUE(t0 && t1);
    EXPECT_EQ(At(*sequence, 1), t1);  // no change, the same texture
    const shared_ptr<Texture> again = At(*sequence, 0);
    ASSERT_TRUE(again);
    EXPECT_NE(again, t0);
}

TEST_F(ImageSequenceTest, AMissingFileGivesNoTextureAndALine) {
    shared_ptr<ImageSequence> sequence = Started(2);
    // Changed after Start: the name is read when its index is reached, not beforehand.
    sequence->Textures[1] = "missing.png";
    LogCapture log;
    // At also expects weight 1, so a failed load still counts as a value, with a null texture.
    EXPECT_EQ(At(*sequence, 1), nullptr);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: ImageSequence: cannot open missing.png"});
}

TEST_F(ImageSequenceTest, TheFacetsAnswerByType) {
    shared_ptr<ImageSequence> sequence = Started(2);
    sequence->Boxes = {TBox3D<float>({0, 0, 0}, {1, 1, 1}), TBox3D<float>({2, 2, 2}, {3, 3, 3})};
    sequence->m_AnimaControl->Weight = 0.5f;
    auto* boxes = dynamic_cast<IAnimatedVariableProvider<TBox3D<float>>*>(
        sequence->QueryProvider(TypeOf<TBox3D<float>>()));
    auto* flat = dynamic_cast<IAnimatedVariableProvider<shared_ptr<Texture2D>>*>(
        sequence->QueryProvider(TypeOf<shared_ptr<Texture2D>>()));
    // Asking for float yields the shared_ptr<Texture> facet. A facet of another type would make
    // the cast null and stop the test at the assertion below.
    auto* textures = dynamic_cast<IAnimatedVariableProvider<shared_ptr<Texture>>*>(
        sequence->QueryProvider(TypeOf<float>()));
    ASSERT_TRUE(boxes && flat && textures);

    sequence->m_AnimaControl->Time = 1.0f;
    TBox3D<float> box;
    EXPECT_EQ(boxes->GetValue(box), 0.5f);
    EXPECT_EQ(box.min.x, 2.0f);
    shared_ptr<Texture2D> texture2D;
    shared_ptr<Texture> texture;
    EXPECT_EQ(flat->GetValue(texture2D), 0.5f);
    EXPECT_EQ(textures->GetValue(texture), 0.5f);
    EXPECT_EQ(texture.get(), texture2D.get());
    // Only two boxes exist, so the box facet returns weight 0 and leaves the caller's box as it
    // was.
    sequence->m_AnimaControl->Time = 2.0f;  // index 2: beyond the boxes
    EXPECT_EQ(boxes->GetValue(box), 0.0f);
    EXPECT_EQ(box.min.x, 2.0f);
}

// The answer is whether the current index differs from the one last handed out, kept until FrameId
// changes. In frame 2 index 0 is already out, so it is false, and moving to 1 s alone does not
// alter that; frame 3 compares again and finds index 1 new.
TEST_F(ImageSequenceTest, HasValueIsComputedOncePerFrame) {
    shared_ptr<ImageSequence> sequence = Started(2);
    AnimaControl& control = *sequence->m_AnimaControl;
    control.FrameId = 1;
    EXPECT_TRUE(sequence->HasValue());  // nothing handed out yet
    At(*sequence, 0);
    EXPECT_TRUE(sequence->HasValue());  // the answer of frame 1 stays
    control.FrameId = 2;
    EXPECT_FALSE(sequence->HasValue());
    control.Time = 1.0f;
    EXPECT_FALSE(sequence->HasValue());  // same frame
    control.FrameId = 3;
    EXPECT_TRUE(sequence->HasValue());
}

// The clone uses the same control object, so setting the time through one moves both.
TEST_F(ImageSequenceTest, ACloneSharesTheLoadedTextures) {
    shared_ptr<ImageSequence> sequence = Started(ImageSequence::kHintForward);
    const shared_ptr<Texture> t1 = At(*sequence, 1);
    shared_ptr<IAnimaTrack> clone = sequence->Clone();
    auto& copy = static_cast<ImageSequence&>(*clone);
    EXPECT_EQ(copy.m_AnimaControl, sequence->m_AnimaControl);
    EXPECT_EQ(At(copy, 1), t1);
    EXPECT_EQ(copy.Textures, sequence->Textures);
}

TEST_F(ImageSequenceTest, ReinitReadsTheFilesAgainAfterAContextReplacement) {
    shared_ptr<ImageSequence> sequence = Started(ImageSequence::kHintForward);
    const shared_ptr<Texture> t1 = At(*sequence, 1);
    ASSERT_EQ(FirstPixel(t1), kRed);
    // The file changes colour so that pixels read again can be told from the old ones.
    kit.skin.WritePng("f1.png", 4, 4, kGreen);
    // The renderer re-initialises its listed resources in the new context.
    kit.skin.renderer->SetRenderContext(nullptr);
    kit.skin.renderer->SetRenderContext(kit.skin.gl.context);
    // The texture object survives and only its contents are renewed, so pointers held elsewhere
    // stay valid.
    EXPECT_EQ(At(*sequence, 1), t1);
    EXPECT_EQ(FirstPixel(t1), kGreen);
}

}  // namespace
}  // namespace mirel::tm
