/*
 * Checks how key-frame tracks turn the time of their control into a value and a weight. GetValue
 * maps the time through the clamper, looks for the segment starting from the stored key index, and
 * interpolates by the rule of the value type: linear, Hermite where the segment has a pair of
 * tangents, or stepwise for strings. The index survives between calls, so in several tests the
 * order of the times asked matters. The rest covers malformed key sets, a missing control, the
 * facets of the matrix track, cloning, and creation by class name.
 */
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "TestSupport/SceneXml.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// A track on a fresh control (range 0..0: the keys' own range) over these keys.
template <class T>
shared_ptr<AnimaTrack<T>> MakeTrack(std::vector<Key<T>> keys, std::vector<Derivative<T>> drvs = {}) {
    // The control is made here because ValueAt writes the time into it.
    shared_ptr<AnimaTrack<T>> track(new AnimaTrack<T>(AnimaControl::Create()));
    // A new track has no key set, so one must be created before the keys can be assigned.
    track->m_Keys = KeyFrames<T>::Create();
    track->m_Keys->m_Keys = std::move(keys);
    // For CString the statement is discarded at compile time, and tangents passed for that type
    // are dropped.
    if constexpr (!std::is_same_v<T, CString>) track->m_Keys->m_Drvs = std::move(drvs);
    return track;
}

// The track's value with its control at that time.
template <class T>
T ValueAt(AnimaTrack<T>& track, float time, float* weight = nullptr) {
    track.m_AnimaControl->Time = time;
    // If GetValue leaves its argument alone, the caller gets T{} and can't tell. Tests of the
    // untouched case therefore call GetValue themselves.
    T value{};
    const float w = track.GetValue(value);
    if (weight) *weight = w;
    return value;
}

TEST(KeyFrameTracksTest, FloatKeysLinearHermiteAndRanges) {
    auto track = MakeTrack<float>({{0, 0.0f}, {1, 10.0f}});
    const struct {
        float time, value;
    } linear[] = {{0.25f, 2.5f}, {-1.0f, 0.0f}, {2.0f, 10.0f}, {0.0f, 0.0f}, {1.0f, 10.0f}};
    // Times outside the keys hold the nearest end: -1 gives 0 and 2 gives 10.
    for (const auto& row : linear) {
        float weight = 0;
        EXPECT_EQ(ValueAt(*track, row.time, &weight), row.value) << row.time;
        EXPECT_EQ(weight, 1.0f);
    }
    track->m_AnimaControl->Weight = 0.5f;
    float weight = 0;
    ValueAt(*track, 0.5f, &weight);
    // The weight comes straight from the control and does not scale the value.
    EXPECT_EQ(weight, 0.5f);

    auto hermite = MakeTrack<float>({{0, 0.0f}, {1, 10.0f}}, {{0.0f, 0.0f}});
    EXPECT_EQ(ValueAt(*hermite, 0.5f), 5.0f);
    // With zero tangents the fraction t becomes 3t² - 2t³. For t = 0.25 that is 0.1875 - 0.03125 =
    // 0.15625, times 10.
    EXPECT_EQ(ValueAt(*hermite, 0.25f), 1.5625f);
    auto steep = MakeTrack<float>({{0, 0.0f}, {1, 10.0f}}, {{10.0f, -10.0f}});
    // At the middle the start tangent counts 0.125 and the end tangent -0.125. With 10 and -10
    // both add 1.25, which gives 7.5.
    EXPECT_FLOAT_EQ(ValueAt(*steep, 0.5f), 5.0f + 0.125f * 10.0f + 0.125f * 10.0f);

    // The control's range 0..2 with a looped end.
    track->m_AnimaControl->TimeEnd = 2.0f;
    track->m_Clamper.End = Clamper::kLooped;
    // 2.5 wraps by the length of 2 to 0.5. The 1.5 below is inside the range but past the last
    // key, so it holds 10.
    EXPECT_EQ(ValueAt(*track, 2.5f), 5.0f);
    EXPECT_EQ(ValueAt(*track, 1.5f), 10.0f);
}

TEST(KeyFrameTracksTest, OneKeyOrNone) {
    auto one = MakeTrack<float>({{3.0f, 7.0f}});
    for (float time : {-5.0f, 0.0f, 3.0f, 100.0f}) EXPECT_EQ(ValueAt(*one, time), 7.0f);

    auto empty = MakeTrack<float>({});
    // This track has no key set at all, while `empty` has a set without keys. Both must report
    // weight 0.
    shared_ptr<AnimaTrack<float>> noSet(new AnimaTrack<float>(AnimaControl::Create()));
    for (AnimaTrack<float>* track : {empty.get(), noSet.get()}) {
        // A marker value that shows the output is not written when the weight is 0.
        float out = 42.0f;
        EXPECT_EQ(track->GetValue(out), 0.0f);
        EXPECT_EQ(out, 42.0f);
    }
}

TEST(KeyFrameTracksTest, IntegerRulesTruncate) {
    // The linear rule truncates the step, not the sum: 10 + trunc(-2.5) = 8, where truncating 7.5
    // would give 7. The unsigned row below agrees, so its falling step is not wrapped.
    EXPECT_EQ(ValueAt(*MakeTrack<int32_t>({{0, 10}, {1, 5}}), 0.5f), 8);
    EXPECT_EQ(ValueAt(*MakeTrack<uint32_t>({{0, 10u}, {1, 5u}}), 0.5f), 8u);
    EXPECT_EQ(ValueAt(*MakeTrack<int32_t>({{0, 0}, {1, 10}}, {{0, 0}}), 0.25f), 1);  // trunc(1.5625)
    // The difference of 4000000000 does not fit a signed 32-bit integer, yet half of it must come
    // out exactly.
    EXPECT_EQ(ValueAt(*MakeTrack<uint32_t>({{0, 0u}, {1, 4000000000u}}), 0.5f), 2000000000u);
    // Sums beyond the range in float saturate instead of overflowing.
    EXPECT_EQ(ValueAt(*MakeTrack<int32_t>({{0, INT32_MAX}, {1, INT32_MAX}}, {{0, 0}}), 0.5f), INT32_MAX);
    // The end tangent is weighted by -0.125, which makes the sum hugely negative, and it saturates
    // at 0.
    EXPECT_EQ(ValueAt(*MakeTrack<uint32_t>({{0, 0u}, {1, 10u}}, {{0u, UINT32_MAX}}), 0.5f), 0u);

    const TBox2D<int32_t> from({0, 0}, {0, 0}), to({3, 5}, {7, 9});
    const TBox2D<int32_t> mid = ValueAt(*MakeTrack<TBox2D<int32_t>>({{0, from}, {1, to}}, {{from, from}}), 0.5f);
    // The Hermite rule truncates the final sums: 1.5, 2.5, 3.5 and 4.5 become 1, 2, 3 and 4.
    EXPECT_EQ(mid, TBox2D<int32_t>({1, 2}, {3, 4}));
    // Linear and falling, so the steps are truncated: 3 + trunc(-1.5) = 2 and 5 + trunc(-2.5) = 3.
    EXPECT_EQ(ValueAt(*MakeTrack<TBox2D<int32_t>>({{0, to}, {1, from}}), 0.5f), TBox2D<int32_t>({2, 3}, {4, 5}));

    auto time = MakeTrack<UtcTime>({{0, UtcTime(1000)}, {1, UtcTime(2000)}});
    EXPECT_EQ(ValueAt(*time, 0.25f).seconds, 1250);
    auto timeHermite = MakeTrack<UtcTime>({{0, UtcTime(1000)}, {1, UtcTime(2000)}}, {{UtcTime(0), UtcTime(0)}});
    EXPECT_EQ(ValueAt(*timeHermite, 0.5f).seconds, 1500);
}

TEST(KeyFrameTracksTest, StringsStepAndColoursLerp) {
    auto narrow = MakeTrack<CStringA>({{0, CStringA("A")}, {1, CStringA("B")}, {2, CStringA("C")}});
    EXPECT_EQ(Str(ValueAt(*narrow, 0.5f)), "A");
    // A text holds until the time of the next key and changes exactly on it, with no blending
    // before.
    EXPECT_EQ(Str(ValueAt(*narrow, 1.5f)), "B");
    EXPECT_EQ(Str(ValueAt(*narrow, 2.0f)), "C");
    EXPECT_EQ(ValueAt(*narrow, 0.5f).Ptr(), narrow->m_Keys->m_Keys[0].Value.Ptr());  // shared, not copied
    // Tangents are not used for texts.
    auto tangents = MakeTrack<CStringA>({{0, CStringA("A")}, {1, CStringA("B")}}, {{CStringA("x"), CStringA("y")}});
    EXPECT_EQ(Str(ValueAt(*tangents, 0.5f)), "A");
    auto wide = MakeTrack<CString>({{0, CString(u"A")}, {1, CString(u"B")}});
    EXPECT_EQ(ValueAt(*wide, 0.5f), CString(u"A"));
    EXPECT_EQ(ValueAt(*wide, 1.0f), CString(u"B"));

    auto color = MakeTrack<Color>({{0, Color(0x00000000u)}, {1, Color(0xFFFFFFFFu)}}, {{Color(0u), Color(0u)}});
    // Half way from 0 to 255 is 127.5 in each channel, truncated to 127, which is 0x7F.
    EXPECT_EQ(ValueAt(*color, 0.5f).value, 0x7F7F7F7Fu);
}

TEST(KeyFrameTracksTest, FloatCompositesQuaternionsAndBoxes) {
    const TScale<float> unit;
    TScale<float> big;
    big.scale = {3, 3, 3};
    big.second = {2, 2, 2};
    // Both vectors move on their own: scale from 1 to 3 gives 2, second from 0 to 2 gives 1.
    const TScale<float> scale = ValueAt(*MakeTrack<TScale<float>>({{0, unit}, {1, big}}), 0.5f);
    EXPECT_EQ(scale.scale, TVec3<float>(2, 2, 2));
    EXPECT_EQ(scale.second, TVec3<float>(1, 1, 1));
    // The keys are 2 apart, so time 0.5 is a fraction of 0.25 and x is 0.25 * 2 = 0.5.
    EXPECT_EQ(ValueAt(*MakeTrack<TVec4<float>>({{0, {0, 0, 0, 0}}, {2, {2, 4, 6, 8}}}), 0.5f),
              TVec4<float>(0.5f, 1, 1.5f, 2));
    const TBox3D<float> box = ValueAt(*MakeTrack<TBox3D<float>>({{0, {}}, {1, {{1, 2, 3}, {4, 5, 6}}}}), 0.5f);
    EXPECT_EQ(box, TBox3D<float>({0.5f, 1, 1.5f}, {2, 2.5f, 3}));

    // q and -q: the shorter arc is q itself.
    const TQuat<float> q(0.6f, 0, 0, 0.8f), minus(-0.6f, 0, 0, -0.8f);
    // A plain mean of q and its negative would be all zeros.
    const TQuat<float> slerp = ValueAt(*MakeTrack<TQuat<float>>({{0, q}, {1, minus}}), 0.5f);
    EXPECT_FLOAT_EQ(slerp.x, 0.6f);
    EXPECT_FLOAT_EQ(slerp.w, 0.8f);
    // With tangents: the Hermite sum per component, not normalised.
    const TQuat<float> zero(0, 0, 0, 0);
    const TQuat<float> sum =
        ValueAt(*MakeTrack<TQuat<float>>({{0, TQuat<float>()}, {1, TQuat<float>(1, 0, 0, 0)}}, {{zero, zero}}), 0.5f);
    // Half of the default (0, 0, 0, 1) and half of (1, 0, 0, 0). Its length is about 0.71, so a
    // caller that needs a unit quaternion can't rely on getting one here.
    EXPECT_EQ(sum, TQuat<float>(0.5f, 0, 0, 0.5f));

    // Layout boxes: the values move, the units are the first key's.
    VolumeBox from, to;
    from.MinX = {0.0f, 1};
    to.MinX = {10.0f, 0};
    to.MaxY = {4.0f, 2};
    const VolumeBox moved = ValueAt(*MakeTrack<VolumeBox>({{0, from}, {1, to}}), 0.5f);
    // MinX reaches 5 and keeps unit 1 from the first key, although the second key says 0. MaxY
    // likewise keeps 0, not the 2 of the second key.
    EXPECT_EQ(moved.MinX, (VolumeValue{5.0f, 1}));
    EXPECT_EQ(moved.MaxY, (VolumeValue{2.0f, 0}));
}

TEST(KeyFrameTracksTest, TheSearchStartsWhereTheLastEnded) {
    auto track = MakeTrack<float>({{0, 0.0f}, {1, 10.0f}, {2, 20.0f}, {3, 30.0f}});
    EXPECT_EQ(ValueAt(*track, 2.5f), 25.0f);
    // The index names the key that ends the segment: 2.5 lies between keys 2 and 3.
    EXPECT_EQ(track->m_KeyIndex, 3);
    // Going back in time, the search must also move down from index 3, not just forward.
    EXPECT_EQ(ValueAt(*track, 0.5f), 5.0f);
    EXPECT_EQ(track->m_KeyIndex, 1);
    EXPECT_EQ(ValueAt(*track, 1.5f), 15.0f);
    EXPECT_EQ(track->m_KeyIndex, 2);
}

TEST(KeyFrameTracksTest, SetsThatBreakTheRulesStayInside) {
    // A set replaced by a shorter one: the old index is kept within the new keys.
    auto track = MakeTrack<float>({{0, 0.0f}, {1, 1.0f}, {2, 2.0f}, {3, 3.0f}, {4, 4.0f}});
    // Leaves the index at 4, which would be out of bounds for the two keys set next.
    ValueAt(*track, 3.5f);
    EXPECT_EQ(track->m_KeyIndex, 4);
    track->m_Keys->m_Keys = {{0, 0.0f}, {1, 10.0f}};
    EXPECT_EQ(ValueAt(*track, 0.5f), 5.0f);
    EXPECT_EQ(track->m_KeyIndex, 1);

    // Two keys at one time: the later one's value, no division by zero.
    auto twins = MakeTrack<float>({{0, 0.0f}, {0.5f, 5.0f}, {1, 10.0f}, {1, 20.0f}, {2, 30.0f}});
    // Puts the index on the first segment, so the next search reaches the two keys at time 1 from
    // below.
    ValueAt(*twins, 0.25f);
    // The segment between the twins has length 0; dividing by it would give no usable fraction.
    EXPECT_EQ(ValueAt(*twins, 1.0f), 20.0f);
    EXPECT_EQ(ValueAt(*twins, 1.5f), 25.0f);

    // Fewer tangents than segments: the segments without one are linear.
    auto partial = MakeTrack<float>({{0, 0.0f}, {1, 10.0f}, {2, 20.0f}}, {{0.0f, 0.0f}});
    // The single pair of tangents belongs to the first segment, hence the Hermite value. In the
    // second segment 12.5 is the linear result; zero tangents would give 11.5625.
    EXPECT_EQ(ValueAt(*partial, 0.25f), 1.5625f);
    EXPECT_EQ(ValueAt(*partial, 1.25f), 12.5f);

    // A time that is not a number ends inside the keys too.
    auto many = MakeTrack<float>({{0, 0.0f}, {1, 1.0f}, {2, 2.0f}});
    // Comparisons with NaN are false, so a search loop can't rely on them to stop. The checks
    // bound the index and leave the value open.
    ValueAt(*many, std::nanf(""));
    EXPECT_GE(many->m_KeyIndex, 1);
    EXPECT_LE(many->m_KeyIndex, 2);

    // Unsorted keys are evaluated as they stand, between the first and the last.
    auto unsorted = MakeTrack<float>({{0, 0.0f}, {5, 50.0f}, {1, 10.0f}, {3, 30.0f}});
    // These values are ten times their times, so any pair of neighbouring keys gives 20. The check
    // does not fix which segment is chosen.
    EXPECT_EQ(ValueAt(*unsorted, 2.0f), 20.0f);
}

// With a range of nonzero length, the mapped time must lie between the first and last key, ends
// included: 0.75, 0.5 and 1.0 pass for keys at 0.5 and 1, while 0.25 and 1.5 fail. GetValue is
// looser and holds the end values there.
TEST(KeyFrameTracksTest, HasValue) {
    const struct {
        float begin, end, time;
        int32_t endMode;
        std::vector<Key<float>> keys;
        bool expected;
    } rows[] = {
        {0, 0, 9.0f, 0, {}, true},  // degenerate range: always
        {0, 2, 0.5f, 0, {}, false},
        {0, 2, 0.5f, 0, {{0, 1.0f}}, false},
        {0, 2, 0.75f, 0, {{0.5f, 0.0f}, {1, 1.0f}}, true},
        {0, 2, 0.25f, 0, {{0.5f, 0.0f}, {1, 1.0f}}, false},
        {0, 2, 1.5f, 0, {{0.5f, 0.0f}, {1, 1.0f}}, false},
        {0, 2, 2.5f, Clamper::kLooped, {{0.5f, 0.0f}, {1, 1.0f}}, true},  // maps to 0.5
        {0, 2, 1.0f, 0, {{0.5f, 0.0f}, {1, 1.0f}}, true},
    };
    for (const auto& row : rows) {
        auto track = MakeTrack<float>(row.keys);
        track->m_AnimaControl->TimeBegin = row.begin;
        track->m_AnimaControl->TimeEnd = row.end;
        track->m_AnimaControl->Time = row.time;
        track->m_Clamper.End = row.endMode;
        // Changes to the range and time take effect without any other call in between.
        EXPECT_EQ(track->HasValue(), row.expected) << row.begin << ".." << row.end << " at " << row.time;
    }
}

TEST(KeyFrameTracksTest, AMissingControlIsNeverRead) {
    auto track = MakeTrack<float>({{0, 0.0f}, {1, 10.0f}});
    // The keys stay in place, so the failures below come from the missing control alone.
    track->m_AnimaControl = nullptr;
    float out = 42.0f;
    EXPECT_EQ(track->GetValue(out), 0.0f);
    EXPECT_EQ(out, 42.0f);
    EXPECT_FALSE(track->HasValue());
    EXPECT_FALSE(track->IsActive());
    EXPECT_FALSE(track->UpdateTime(0.1f, 1));

    shared_ptr<AnimaTrack<TMatrix4<float>>> matrix(new AnimaTrack<TMatrix4<float>>());
    // ResetPositions returns the new set, which is filled at once. With a key present, weight 0
    // can't be blamed on empty positions.
    matrix->ResetPositions()->m_Keys = {{0, {1, 2, 3}}};
    TVec3<float> position(9, 9, 9);
    EXPECT_EQ(matrix->GetValue(position), 0.0f);
    EXPECT_EQ(position, TVec3<float>(9, 9, 9));
}

TEST(KeyFrameTracksTest, TheMatrixTrackAnswersAFacetPerType) {
    shared_ptr<AnimaTrack<TMatrix4<float>>> track(new AnimaTrack<TMatrix4<float>>(AnimaControl::Create()));
    // The float track answers false for an empty key set when its range has a length; this track
    // is checked on a fresh control.
    EXPECT_TRUE(track->HasValue());  // the base rule, even without keys
    shared_ptr<KeyFrames<TVec3<float>>> positions = track->ResetPositions();
    // The returned pointer is the set the track itself holds, so keys added through it are seen by
    // the track.
    EXPECT_EQ(positions.get(), track->m_Positions.get());
    positions->m_Keys = {{0, {0, 0, 0}}, {1, {2, 4, 6}}};
    track->m_Rotations = KeyFrames<TQuat<float>>::Create();
    track->m_Rotations->m_Keys = {{0, TQuat<float>(0.6f, 0, 0, 0.8f)}};
    track->m_Scales = KeyFrames<TScale<float>>::Create();
    TScale<float> doubled;
    doubled.scale = {2, 2, 2};
    track->m_Scales->m_Keys = {{0, doubled}};
    // One control drives all three facets: the positions are half way, and the single rotation and
    // scale keys hold at any time.
    track->m_AnimaControl->Time = 0.5f;

    auto* positionFacet =
        dynamic_cast<IAnimatedVariableProvider<TVec3<float>>*>(track->QueryProvider(TypeOf<TVec3<float>>()));
    auto* rotationFacet =
        dynamic_cast<IAnimatedVariableProvider<TQuat<float>>*>(track->QueryProvider(TypeOf<TQuat<float>>()));
    // Asked for with float, a type the track has no keys of, and still answered with the scale
    // facet. The matrix type below gets the same one.
    auto* scaleFacet = dynamic_cast<IAnimatedVariableProvider<TScale<float>>*>(track->QueryProvider(TypeOf<float>()));
    ASSERT_NE(positionFacet, nullptr);
    ASSERT_NE(rotationFacet, nullptr);
    ASSERT_NE(scaleFacet, nullptr);
    TVec3<float> position;
    TQuat<float> rotation;
    TScale<float> scale;
    EXPECT_EQ(positionFacet->GetValue(position), 1.0f);
    EXPECT_EQ(position, TVec3<float>(1, 2, 3));
    EXPECT_EQ(rotationFacet->GetValue(rotation), 1.0f);
    EXPECT_EQ(rotation, TQuat<float>(0.6f, 0, 0, 0.8f));
    EXPECT_EQ(scaleFacet->GetValue(scale), 1.0f);
    EXPECT_EQ(scale, doubled);
    EXPECT_EQ(track->QueryProvider(TypeOf<TMatrix4<float>>()), track->QueryProvider(TypeOf<TScale<float>>()));

    // A single-facet track answers its facet for every type.
    auto real = MakeTrack<float>({});
    EXPECT_EQ(real->QueryProvider(TypeOf<Color>()), real->QueryProvider(TypeOf<float>()));
    // Even a null type gets the facet, as there is nothing to choose between.
    EXPECT_NE(dynamic_cast<IAnimatedVariableProvider<float>*>(real->QueryProvider(nullptr)), nullptr);
}

TEST(KeyFrameTracksTest, ClonesShareKeysUnlessCloneKeys) {
    auto track = MakeTrack<float>({{0, 0.0f}, {1, 10.0f}}, {{1.0f, 2.0f}});
    auto shared = dynamic_pointer_cast<AnimaTrack<float>>(track->Clone());
    ASSERT_NE(shared, nullptr);
    // The clone points at the same key set, so editing the keys of one changes the other.
    EXPECT_EQ(shared->m_Keys.get(), track->m_Keys.get());

    track->m_CloneKeys = 1;
    auto own = dynamic_pointer_cast<AnimaTrack<float>>(track->Clone());
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->m_Keys.get(), track->m_Keys.get());
    // The clone is the sole owner of its copied set.
    EXPECT_EQ(own->m_Keys->GetRefCount(), 1);
    ASSERT_EQ(own->m_Keys->m_Keys.size(), 2u);
    EXPECT_EQ(own->m_Keys->m_Keys[1].Value, 10.0f);
    ASSERT_EQ(own->m_Keys->m_Drvs.size(), 1u);
    // The tangents are copied along with the keys; without them the segment would turn linear.
    EXPECT_EQ(own->m_Keys->m_Drvs[0].End, 2.0f);

    // Without keys there is nothing to copy; the matrix track always shares.
    shared_ptr<AnimaTrack<float>> bare(new AnimaTrack<float>());
    bare->m_CloneKeys = 1;
    // With the flag set and no key set, Clone must not read through the null pointer.
    EXPECT_EQ(dynamic_pointer_cast<AnimaTrack<float>>(bare->Clone())->m_Keys, nullptr);
    shared_ptr<AnimaTrack<TMatrix4<float>>> matrix(new AnimaTrack<TMatrix4<float>>());
    matrix->m_CloneKeys = 1;
    matrix->ResetPositions();
    // The search index is copied too, even though it points past the empty position set here.
    matrix->m_PositionIndex = 2;
    auto matrixClone = dynamic_pointer_cast<AnimaTrack<TMatrix4<float>>>(matrix->Clone());
    ASSERT_NE(matrixClone, nullptr);
    EXPECT_EQ(matrixClone->m_Positions.get(), matrix->m_Positions.get());
    EXPECT_EQ(matrixClone->m_PositionIndex, 2);
}

TEST(KeyFrameTracksTest, TheRegistryMakesTracksWithoutAControl) {
    const struct {
        const char* name;
        const TypeDesc* made;
    } rows[] = {
        {"TrackInt", TypeOf<AnimaTrack<int32_t>>()},
        {"TrackUint", TypeOf<AnimaTrack<uint32_t>>()},
        {"TrackReal", TypeOf<AnimaTrack<float>>()},
        {"TrackVec2", TypeOf<AnimaTrack<TVec2<float>>>()},
        {"TrackVec3", TypeOf<AnimaTrack<TVec3<float>>>()},
        {"TrackVec4", TypeOf<AnimaTrack<TVec4<float>>>()},
        {"TrackColor", TypeOf<AnimaTrack<Color>>()},
        {"TrackQuat", TypeOf<AnimaTrack<TQuat<float>>>()},
        {"TrackScale", TypeOf<AnimaTrack<TScale<float>>>()},
        {"TrackMat4", TypeOf<AnimaTrack<TMatrix4<float>>>()},
        {"TrackBox2D", TypeOf<AnimaTrack<TBox2D<float>>>()},
        {"TrackRect", TypeOf<AnimaTrack<TBox2D<int32_t>>>()},
        {"TrackBox3D", TypeOf<AnimaTrack<TBox3D<float>>>()},
        {"TrackString", TypeOf<AnimaTrack<CString>>()},
        {"TrackStringA", TypeOf<AnimaTrack<CStringA>>()},
        {"TrackVolumeBox", TypeOf<AnimaTrack<VolumeBox>>()},
    };
    for (const auto& row : rows) {
        // The second argument is the type the caller expects. The same name asked for as a
        // BaseSGElement yields null further down.
        const shared_ptr<Referenced> object = CreateSceneGraphObject(row.name, TypeOf<IAnimaTrack>());
        auto* track = dynamic_cast<IAnimaTrack*>(object.get());
        ASSERT_NE(track, nullptr) << row.name;
        // The returned pointer is the sole owner of the object.
        EXPECT_EQ(object->GetRefCount(), 1);
        EXPECT_EQ(track->GetType(), row.made) << row.name;
        EXPECT_EQ(Str(track->GetClassName()), row.name);
        // A control has to be assigned before such a track gives a value; until then GetValue
        // reports weight 0.
        EXPECT_EQ(track->m_AnimaControl, nullptr) << row.name;
        EXPECT_EQ(CreateSceneGraphObject(row.name, TypeOf<BaseSGElement>()), nullptr) << row.name;
    }
    // The exact spelling is checked, including the "class" prefixes and the space between the
    // closing brackets.
    EXPECT_STREQ(TypeOf<AnimaTrack<TBox2D<int32_t>>>()->name, "class tm::AnimaTrack<class tm::TBox2D<int> >");
    // A class name of its own, but not one the registry makes.
    EXPECT_EQ(Str(AnimaTrack<UtcTime>().GetClassName()), "TrackUtcTime");
    EXPECT_EQ(CreateSceneGraphObject("TrackUtcTime", TypeOf<IAnimaTrack>()), nullptr);
    // Names are matched with regard to case.
    EXPECT_EQ(CreateSceneGraphObject("trackReal", TypeOf<IAnimaTrack>()), nullptr);
}

}  // namespace
}  // namespace mirel::tm
