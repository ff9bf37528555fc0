#include "Core/Exception.h"
#include "SceneGraph/UniformSource.h"
#include "SceneGraph/VariantTrack.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

namespace mirel::tm {
namespace {

constexpr Color kRed(0xFF0000FFu);
constexpr Color kGreen(0xFF00FF00u);
constexpr Color kBlue(0xFFFF0000u);

// A shared colour, as the style sheet hands them out.
class SharedColor final : public IUniformSource<Color> {
public:
    explicit SharedColor(Color colour) : value(colour) {}
    bool GetValue(Color& out) override {
        out = value;
        return true;
    }
    Color* GetValuePointer() override { return &value; }
    shared_ptr<IUniformSource<Color>> Clone() override { return shared_ptr<IUniformSource<Color>>(new SharedColor(value)); }
    Color value;
};

struct TimedValue {
    float time;
    variant value;
};

// A track over a fresh control (TimeBegin = TimeEnd: the keys bound the time).
shared_ptr<VariantTrack> TrackOf(std::initializer_list<TimedValue> keys) {
    shared_ptr<VariantTrack> track(new VariantTrack(AnimaControl::Create()));
    track->m_Keys = KeyFrames<variant>::Create();
    for (const TimedValue& key : keys) track->m_Keys->m_Keys.push_back({key.time, key.value});
    return track;
}

// The colour at the control's time, as the animated variable asks for it.
Color At(VariantTrack& track, float time) {
    track.m_AnimaControl->Time = time;
    auto* facet = static_cast<IAnimatedVariableProvider<Color>*>(track.QueryProvider(TypeOf<float>()));
    Color out(0x12345678u);
    EXPECT_EQ(facet->GetValue(out), track.m_AnimaControl->Weight);
    return out;
}

TEST(VariantTrackTest, ChannelsAreMixedAndTruncatedInsideTheKeys) {
    auto track = TrackOf({{0.0f, variant(kRed)}, {1.0f, variant(kBlue)}});
    EXPECT_EQ(At(*track, 0.5f).value, 0xFF7F007Fu);
    EXPECT_EQ(At(*track, 0.0f), kRed);
    EXPECT_EQ(At(*track, 1.0f), kBlue);
    // Derivatives change nothing.
    track->m_Keys->m_Drvs = {{variant(kGreen), variant(kGreen)}};
    EXPECT_EQ(At(*track, 0.5f).value, 0xFF7F007Fu);

    // A range wider than the keys: the end colours outside them, whatever the cursor.
    track->m_AnimaControl->TimeBegin = -1.0f;
    track->m_AnimaControl->TimeEnd = 3.0f;
    track->m_Cursor = 7;
    EXPECT_EQ(At(*track, -0.5f), kRed);
    EXPECT_EQ(At(*track, 2.0f), kBlue);
    EXPECT_EQ(track->m_Cursor, 7u);

    // TimeBegin = TimeEnd again: the keys' own times bound the clamping.
    auto later = TrackOf({{2.0f, variant(kRed)}, {4.0f, variant(kBlue)}});
    EXPECT_EQ(At(*later, 3.0f).value, 0xFF7F007Fu);
    EXPECT_EQ(At(*later, 10.0f), kBlue);
    EXPECT_EQ(At(*later, 0.0f), kRed);
    // A range of its own clamps into that range instead.
    later->m_AnimaControl->TimeEnd = 1.0f;
    EXPECT_EQ(At(*later, 0.5f), kRed);
    EXPECT_FALSE(later->HasValue());  // the mapped time lies before the keys
    later->m_AnimaControl->TimeEnd = 0.0f;
    EXPECT_TRUE(later->HasValue());
}

TEST(VariantTrackTest, TheCursorWalksBothWays) {
    auto track = TrackOf({{0.0f, variant(kRed)}, {1.0f, variant(kGreen)}, {2.0f, variant(kBlue)}});
    EXPECT_EQ(At(*track, 1.5f).value, 0xFF7F7F00u);
    EXPECT_EQ(track->m_Cursor, 2u);
    EXPECT_EQ(At(*track, 0.5f).value, 0xFF007F7Fu);
    EXPECT_EQ(track->m_Cursor, 1u);
    EXPECT_EQ(At(*track, 1.0f), kGreen);
}

TEST(VariantTrackTest, KeysSharingATimeAndAShrunkSetGiveAColour) {
    // Reached moving forward, the segment ends at the last key at that time:
    // its colour holds (the two keys have no length to mix over).
    auto track = TrackOf({{0.0f, variant(kRed)},
                          {0.5f, variant(kRed)},
                          {1.0f, variant(kGreen)},
                          {1.0f, variant(kBlue)},
                          {2.0f, variant(kBlue)}});
    EXPECT_EQ(At(*track, 1.0f), kBlue);
    EXPECT_EQ(track->m_Cursor, 3u);

    // The set is shared and loses keys after the cursor was stored.
    auto other = TrackOf({});
    other->m_Keys = track->m_Keys;
    other->m_Cursor = 4;
    track->m_Keys->m_Keys.resize(2);
    EXPECT_EQ(At(*other, 0.25f), kRed);
    EXPECT_EQ(other->m_Cursor, 1u);
}

TEST(VariantTrackTest, ASharedSourceIsReadAtEveryEvaluation) {
    shared_ptr<SharedColor> source(new SharedColor(kBlue));
    auto track = TrackOf({{0.0f, variant(kRed)}, {1.0f, variant(shared_ptr<IUniformSource<Color>>(source))}});
    EXPECT_EQ(At(*track, 1.0f), kBlue);
    source->value = kGreen;
    EXPECT_EQ(At(*track, 1.0f), kGreen);
    EXPECT_EQ(At(*track, 0.5f).value, 0xFF007F7Fu);
    // A source that is not there gives the empty colour.
    track->m_Keys->m_Keys[1].Value = variant(shared_ptr<IUniformSource<Color>>());
    EXPECT_EQ(At(*track, 1.0f), Color());
}

TEST(VariantTrackTest, FewKeysNoControlAndWrongValues) {
    Color out(0x12345678u);
    auto none = TrackOf({});
    EXPECT_EQ(none->GetValue(out), 0.0f);
    none->m_Keys = nullptr;
    EXPECT_EQ(none->GetValue(out), 0.0f);
    EXPECT_EQ(out.value, 0x12345678u);

    auto one = TrackOf({{5.0f, variant(kGreen)}});
    one->m_AnimaControl->Weight = 0.25f;
    EXPECT_EQ(At(*one, 0.0f), kGreen);
    one->m_AnimaControl = nullptr;
    EXPECT_EQ(one->GetValue(out), 0.0f);
    EXPECT_EQ(out.value, 0x12345678u);

    auto wrong = TrackOf({{0.0f, variant(kRed)}, {1.0f, variant(int32_t(7))}});
    wrong->m_AnimaControl->Time = 0.5f;
    try {
        wrong->GetValue(out);
        ADD_FAILURE() << "no throw";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind("TMCHECKM: Variant cannot be casted from: ", 0), 0u) << e.Message();
    }
    EXPECT_EQ(out.value, 0x12345678u);
}

TEST(VariantTrackTest, ClonesShareTheKeysUnlessCloneKeys) {
    auto track = TrackOf({{0.0f, variant(kRed)}, {1.0f, variant(kBlue)}, {2.0f, variant(kGreen)}});
    track->m_Name = "tint";
    track->m_Cursor = 2;
    auto clone = dynamic_pointer_cast<VariantTrack>(track->Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->m_Keys, track->m_Keys);
    EXPECT_EQ(clone->m_AnimaControl, track->m_AnimaControl);
    EXPECT_EQ(clone->m_Cursor, 2u);
    EXPECT_EQ(clone->m_Name, "tint");

    track->m_CloneKeys = 1;
    auto own = dynamic_pointer_cast<VariantTrack>(track->Clone());
    ASSERT_NE(own->m_Keys, track->m_Keys);
    ASSERT_EQ(own->m_Keys->m_Keys.size(), 3u);
    EXPECT_EQ(own->m_Keys->m_Keys[1].Value.GetRefCount(), 2);  // the value is shared
    EXPECT_EQ(own->m_CloneKeys, 1);
}

}  // namespace
}  // namespace mirel::tm
