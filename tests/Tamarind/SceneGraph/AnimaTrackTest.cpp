/*
 * Checks how key-frame tracks handle time: stepping a control, folding a time into a range,
 * deciding whether a track still runs, and copying a track. A control holds the time, rate and
 * range and may be shared by several tracks; a track reaches it through UpdateTime, which uses the
 * frame number to step it once per frame. The clamper belongs to the track instead, and is tested
 * both alone and through IsActive.
 */
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "TestSupport/SceneXml.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

using Track = AnimaTrack<float>;

// The track becomes one more owner of the control; a null control is allowed and gives a track
// without time.
shared_ptr<Track> MakeTrack(const shared_ptr<AnimaControl>& control) { return shared_ptr<Track>(new Track(control)); }

TEST(AnimaControlTest, ASharedControlAdvancesOncePerFrame) {
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    control->TimeEnd = 10.0f;
    shared_ptr<Track> first = MakeTrack(control), second = MakeTrack(control);

    EXPECT_TRUE(first->UpdateTime(0.5f, 7));
    EXPECT_TRUE(second->UpdateTime(0.5f, 7));  // the same frame: no second step
    EXPECT_EQ(control->Time, 0.5f);
    EXPECT_EQ(control->FrameId, 7);
    // Either track may drive the shared control: the second one brings a new frame number and
    // moves the time from 0.5 to 0.75. The true result above for a repeated frame means that the
    // control is usable, not that the time moved.
    EXPECT_TRUE(second->UpdateTime(0.25f, 8));
    EXPECT_EQ(control->Time, 0.75f);

    // A disabled control freezes its tracks; a track without one has no time.
    control->Enabled = 0;
    EXPECT_FALSE(first->UpdateTime(1.0f, 9));
    EXPECT_EQ(control->Time, 0.75f);
    // The frame number stays at 8 as well, so a disabled control does not record the frame it was
    // asked for.
    EXPECT_EQ(control->FrameId, 8);
    EXPECT_FALSE(MakeTrack(nullptr)->UpdateTime(1.0f, 9));
}

TEST(AnimaControlTest, ClampTimeKeepsTheTimeInItsRange) {
    const struct {
        int32_t clampTime;
        float begin, end, rate, start, step;
        float expected;
    } rows[] = {
        // 2: back by whole double periods once past two of them.
        {2, 0, 1, 1, 4.0f, 0.5f, 2.5f},
        {2, 0, 1, 1, 3.5f, 0.5f, 4.0f},
        {2, 0, 1, -1, -4.0f, 0.5f, -2.5f},
        {2, 0, 1, -1, -3.5f, 0.5f, -4.0f},
        {2, 0, 1, 0, 9.0f, 0.5f, 9.0f},  // rate 0 counts as backward: nothing to do forward
        // 1: into the range, given in either order.
        {1, 5, 2, 1, 6.0f, 1.0f, 5.0f},
        {1, 5, 2, -1, 2.0f, 1.0f, 2.0f},
        {1, 5, 2, 1, 2.0f, 1.0f, 3.0f},
        // 0 and other values: free.
        {0, 0, 1, 1, 100.0f, 1.0f, 101.0f},
        {7, 0, 1, 1, 100.0f, 1.0f, 101.0f},
    };
    // The new time is start plus step times rate, then limited. In mode 2 with range 0..1 the
    // double period is 2: 4.0 + 0.5 = 4.5 lies past 4 and drops by 2 to 2.5, while 3.5 + 0.5 = 4.0
    // is just at the limit and stays. Mode 1 with 5 and 2 takes 7 to 5 and 1 to 2.
    for (const auto& row : rows) {
        shared_ptr<AnimaControl> control = AnimaControl::Create();
        control->ClampTime = row.clampTime;
        control->TimeBegin = row.begin;
        control->TimeEnd = row.end;
        control->PlayRate = row.rate;
        control->Time = row.start;
        // A new control per row makes frame 1 a new frame, so the step is taken.
        EXPECT_TRUE(MakeTrack(control)->UpdateTime(row.step, 1));
        EXPECT_EQ(control->Time, row.expected) << "ClampTime " << row.clampTime << " from " << row.start;
    }
}

TEST(ClamperTest, ApplyMapsTimesIntoTheRange) {
    const struct {
        int32_t begin, end;
        float t, b, e;
        float expected;
    } rows[] = {
        {0, 0, 1.5f, 0, 1, 1.0f},      {0, 0, -0.5f, 0, 1, 0.0f},    {0, 0, 0.3f, 0, 1, 0.3f},
        {1, 1, 1.5f, 0, 1, 0.5f},      {1, 1, -0.25f, 0, 1, 0.75f},  {1, 1, 3.25f, 0, 1, 0.25f},
        {2, 2, 1.5f, 0, 1, 0.5f},      {2, 2, 2.25f, 0, 1, 0.25f},   {2, 2, -0.25f, 0, 1, 0.25f},
        {2, 2, -1.0f, 0, 1, 1.0f},     {0, 1, 1.5f, 0, 1, 0.5f},     {1, 0, 1.5f, 0, 1, 1.0f},  // per side
        {7, 7, 1.5f, 0, 1, 1.0f},      {7, 7, -2.0f, 0, 1, 0.0f},                               // only clamped
        {1, 1, 5.0f, 2, 2.001f, 2.001f}, {1, 1, -5.0f, 1, 0, 0.0f},                             // no real range
    };
    // A time below the range uses the Begin mode, one above it the End mode. Mode 1 wraps (-0.25
    // gives 0.75), mode 2 mirrors with period 2 (2.25 gives 0.25, 1.5 gives 0.5). A range of 0.001
    // or a reversed one is not wrapped: 5.0 ends at 2.001, and -5.0 in 1..0 ends at 0.
    for (const auto& row : rows) {
        const Clamper clamper{row.begin, row.end};
        EXPECT_FLOAT_EQ(clamper.Apply(row.t, row.b, row.e), row.expected)
            << "modes " << row.begin << "/" << row.end << " at " << row.t;
    }
}

TEST(ClamperTest, ModeTexts) {
    const struct {
        const char* text;
        int32_t mode;
    } reads[] = {{"looped", 1}, {"Looped", 1}, {"LOOPED", 0}, {"1", 1}, {"osc", 2},      {"Osc", 2}, {"2", 2},
                 {"const", 0},  {"Const", 0},  {"", 0},       {"3", 0}, {"looped ", 0}, {"01", 0}};
    // Matching is exact, apart from the capitalised form of a name: other case, a trailing space
    // or a leading zero fall back to 0.
    for (const auto& row : reads) EXPECT_EQ(ClampModeFromText(row.text), row.mode) << '"' << row.text << '"';
    EXPECT_EQ(Str(ClampModeToText(0)), "const");
    EXPECT_EQ(Str(ClampModeToText(1)), "looped");
    EXPECT_EQ(Str(ClampModeToText(2)), "osc");
    // A mode outside 0..2 has no text, and reading that empty text back gives 0, so such a value
    // does not survive a round trip.
    EXPECT_EQ(Str(ClampModeToText(3)), "");
    EXPECT_EQ(Str(ClampModeToText(-1)), "");
}

TEST(AnimaTrackTest, IsActiveFollowsTheDirectionAndTheClamper) {
    const float nan = std::nanf("");
    const struct {
        float begin, end, time, rate;
        int32_t beginMode, endMode;
        bool expected;
    } rows[] = {
        {0, 1, 0.5f, 0, 0, 0, true},  {0, 1, 1.0f, 0, 0, 0, false},  // rate 0 runs forward
        {0, 1, 5.0f, 1, 0, 1, true},  {0, 1, 5.0f, 1, 1, 0, false},  // after the end: only End counts
        {0, 1, 0.0f, -1, 0, 0, false}, {0, 1, 0.5f, -1, 0, 0, true}, {0, 1, -3.0f, -1, 2, 0, true},
        {2, 2, 9.0f, 1, 0, 0, true},  {2, 2, 9.0f, nan, 0, 0, true},  // a degenerate range always runs
        {0, 1, 0.5f, nan, 1, 1, false},
    };
    // Going forward, a track stops at its end, 1.0 in 0..1 included, unless the End mode is
    // nonzero; going backward, the same holds for the begin and the Begin mode. A NaN rate fits
    // neither direction and gives false even inside the range, but an empty range such as 2..2
    // gives true before the rate matters.
    for (const auto& row : rows) {
        shared_ptr<AnimaControl> control = AnimaControl::Create();
        control->TimeBegin = row.begin;
        control->TimeEnd = row.end;
        control->Time = row.time;
        control->PlayRate = row.rate;
        shared_ptr<Track> track = MakeTrack(control);
        track->m_Clamper = Clamper{row.beginMode, row.endMode};
        EXPECT_EQ(track->IsActive(), row.expected) << row.begin << ".." << row.end << " at " << row.time;
    }
    EXPECT_FALSE(MakeTrack(nullptr)->IsActive());
}

TEST(AnimaTrackTest, ACopySharesNameAndControlAndCopiesTheRest) {
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    shared_ptr<Track> track = MakeTrack(control);
    track->m_Name = "fade";
    track->m_Clamper = Clamper{1, 2};
    track->m_Discard = 1;
    track->m_Reserved = 5;
    track->m_CloneKeys = 1;
    track->m_KeyIndex = 3;

    shared_ptr<IAnimaTrack> clone = track->Clone();
    auto* copy = dynamic_cast<Track*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, track.get());
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->m_Name.Ptr(), track->m_Name.Ptr());  // one text
    EXPECT_EQ(copy->m_AnimaControl.get(), control.get());
    // The three owners are the local pointer, the track and its copy; the raw pointer from the
    // cast adds none.
    EXPECT_EQ(control->GetRefCount(), 3);
    EXPECT_EQ(copy->m_Clamper.Begin, 1);
    EXPECT_EQ(copy->m_Clamper.End, 2);
    EXPECT_EQ(copy->m_Discard, 1);
    EXPECT_EQ(copy->m_Reserved, 5);
    EXPECT_EQ(copy->m_CloneKeys, 1);
    EXPECT_EQ(copy->m_KeyIndex, 3);

    // This destroys the copy, its one owner being clone, so the raw pointer must not be used from
    // here on.
    clone = nullptr;
    EXPECT_EQ(control->GetRefCount(), 2);
}

}  // namespace
}  // namespace mirel::tm
