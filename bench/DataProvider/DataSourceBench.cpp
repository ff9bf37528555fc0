// Path lookups that skins, scripts and expressions make all the time: typed
// finders over a chain of providers, and member paths into an element. The
// "heap_allocs" counter gives the heap allocations per lookup; it must be 0.
#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"
#include "Serialization/MemberFinder.h"
#include "Support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace mirel {
namespace {

using tm::TDesC8;

// Answers "Value" itself and "Next" with the next provider of the chain.
class ChainProvider final : public tm::SceneDataProvider {
public:
    ChainProvider(int32_t value, tm::shared_ptr<tm::SceneDataProvider> next) : m_Value(value), m_Next(std::move(next)) {}
    TDesC8 GetClassName() const override { return TDesC8(); }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    void Serialize(tm::ISerializator&) override {}
    using tm::DataSource::GetType;

    // A null answer has two meanings: the name is not "Next", or this provider is the last one and
    // m_Next itself is null.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const TDesC8& name) override {
        // The length is given by hand and must match the literal. As a static constexpr the view
        // is built at compile time, so a lookup has nothing to construct.
        static constexpr TDesC8 kNext("Next", 4);
        return name == kNext ? m_Next : nullptr;
    }
    // Leaves value untouched when the name does not match, so a caller must check the result
    // before using it.
    bool GetInt(const TDesC8& name, int32_t& value) override {
        static constexpr TDesC8 kValue("Value", 5);
        if (name != kValue) return false;
        value = m_Value;
        return true;
    }

private:
    int32_t m_Value;
    tm::shared_ptr<tm::SceneDataProvider> m_Next;
};

// Builds the chain from its end, because each constructor takes its successor: first holds 1,
// second 2, third 3. The value found therefore tells the depth reached: "Value" gives 1,
// "Next:Value" 2 and "Next:Next:Value" 3.
void FindIntOnChain(benchmark::State& state, const char* path) {
    tm::shared_ptr<tm::SceneDataProvider> third(new ChainProvider(3, nullptr));
    tm::shared_ptr<tm::SceneDataProvider> second(new ChainProvider(2, third));
    ChainProvider first(1, second);
    first.AddRef();  // on the stack: never released to zero
    const TDesC8 view(path);
    int32_t value = 0;
    // Read after the providers and the view exist, so that building them does not count towards
    // the lookups.
    const long before = bench::Allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(first.FindInt(view, value));
        benchmark::DoNotOptimize(value);
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}
BENCHMARK_CAPTURE(FindIntOnChain, one_part, "Value");
BENCHMARK_CAPTURE(FindIntOnChain, two_parts, "Next:Value");
BENCHMARK_CAPTURE(FindIntOnChain, three_parts, "Next:Next:Value");

// An element of about thirty members: values of several kinds and nested value groups.
struct Margins {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    // Members are offered in this order, so Bottom comes after three others; the
    // "Motion:Inset:Bottom" case aims at it.
    void Serialize(tm::ISerializator& s) {
        s.Process(tm::MakeMember("Left", Left));
        s.Process(tm::MakeMember("Top", Top));
        s.Process(tm::MakeMember("Right", Right));
        s.Process(tm::MakeMember("Bottom", Bottom));
    }
};
TM_TYPE_NAME("struct bench::Margins", Margins)

struct Motion {
    Margins Inset;
    float Speed = 1.0f;
    float Damping = 0.5f;
    tm::TVec3<float> Direction{};
    void Serialize(tm::ISerializator& s) {
        // Margins is a plain struct without the ISerializable base, so this wrapper presents it to
        // ProcessGroup. The wrapper is a named local and outlives the call that uses it.
        tm::ISerializator::Serializable<Margins> inset(Inset);
        s.ProcessGroup(tm::MakeDescriptor("Inset"), inset);
        s.Process(tm::MakeMember("Speed", Speed));
        s.Process(tm::MakeMember("Damping", Damping));
        s.Process(tm::MakeMember("Direction", Direction));
    }
};
TM_TYPE_NAME("struct bench::Motion", Motion)

class Widget final : public tm::ISerializable {
public:
    TDesC8 GetClassName() const override { return TDesC8(); }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    // The lookup cases depend on the order of these calls. Opacity comes last, after the other
    // plain members and the three groups, so moving it up would change what "last_top_level"
    // measures. The strings given here are the names that paths use, not the field names.
    void Serialize(tm::ISerializator& s) override {
        s.Process(tm::MakeMember("Name", m_Name, tm::MemberFlags::Attribute));
        s.Process(tm::MakeMember("Enabled", m_Enabled));
        s.Process(tm::MakeMember("Id", m_Id));
        s.Process(tm::MakeMember("Flags", m_Flags));
        s.Process(tm::MakeMember("Color", m_Color));
        s.Process(tm::MakeMember("Background", m_Background));
        s.Process(tm::MakeMember("Position", m_Position));
        s.Process(tm::MakeMember("Size", m_Size));
        s.Process(tm::MakeMember("Rect", m_Rect));
        s.Process(tm::MakeMember("Local", m_Local));
        s.Process(tm::MakeMember("Text", m_Text));
        s.Process(tm::MakeMember("Caption", m_Caption));
        tm::ISerializator::Serializable<Margins> margin(m_Margin);
        s.ProcessGroup(tm::MakeDescriptor("Margin"), margin);
        tm::ISerializator::Serializable<Margins> padding(m_Padding);
        s.ProcessGroup(tm::MakeDescriptor("Padding"), padding);
        tm::ISerializator::Serializable<Motion> motion(m_Motion);
        s.ProcessGroup(tm::MakeDescriptor("Motion"), motion);
        s.Process(tm::MakeMember("Alpha", m_Alpha));
        s.Process(tm::MakeMember("Scale", m_Scale));
        s.Process(tm::MakeMember("Rotation", m_Rotation));
        s.Process(tm::MakeMember("Opacity", m_Opacity));
    }

    tm::CStringA m_Name{"widget"};
    float m_Enabled = 1.0f;
    int32_t m_Id = 7;
    uint32_t m_Flags = 0;
    tm::Color m_Color, m_Background;
    tm::TVec2<float> m_Position{}, m_Size{};
    tm::TBox2D<int32_t> m_Rect{};
    tm::TMatrix4<float> m_Local{};
    tm::CStringA m_Text;
    tm::CString m_Caption;
    Margins m_Margin, m_Padding;
    Motion m_Motion;
    float m_Alpha = 1.0f, m_Scale = 1.0f, m_Rotation = 0.0f, m_Opacity = 1.0f;
};

void FindMemberFloat(benchmark::State& state, const char* path) {
    Widget widget;
    const TDesC8 view(path);
    // The widget and its strings are built before this count is taken, so their allocations stay
    // out of the figure.
    const long before = bench::Allocations();
    // The requested type is the declared type of the members that the paths below name: Opacity,
    // Bottom and Damping are all floats.
    for (auto _ : state) benchmark::DoNotOptimize(tm::FindMember<float>(widget, view));
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}
BENCHMARK_CAPTURE(FindMemberFloat, last_top_level, "Opacity");
BENCHMARK_CAPTURE(FindMemberFloat, deep_in_groups, "Motion:Inset:Bottom");
// Damping belongs to Motion, not to Widget, and the path leaves the group out, so the search has
// to enter the groups to find it.
BENCHMARK_CAPTURE(FindMemberFloat, through_groups_by_name_only, "Damping");
// No member or group at any depth has this name, so no match can end the search early.
BENCHMARK_CAPTURE(FindMemberFloat, missing, "Nothing");

}  // namespace
}  // namespace mirel
