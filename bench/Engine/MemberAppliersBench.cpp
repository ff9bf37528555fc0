// ModifyVariable walks the whole serialization of its target: time per call
// on an element of about 30 members with nested groups and a material, for a
// member near the end, a member in a nested group and a material uniform.

#include "Core/ServiceProvider.h"
#include "Engine/Templates/MemberAppliers.h"
#include "Graphics/Material.h"
#include "Graphics/UniformFactory.h"

#include <benchmark/benchmark.h>

namespace mirel::tm {
namespace {

// Has a Serialize of its own but no ISerializable base, which is why Wide wraps each group in an
// adapter.
struct Inner {
    float A = 0, B = 0, C = 0, D = 0;
    TVec2<float> Pos;
    void Serialize(ISerializator& s) {
        s.Process(MakeMember("A", A));
        s.Process(MakeMember("B", B));
        s.Process(MakeMember("C", C));
        s.Process(MakeMember("D", D));
        s.Process(MakeMember("Pos", Pos));
    }
};
TM_TYPE_NAME("struct tm::Inner", Inner)

class Wide final : public Referenced, public ISerializable {
public:
    // Creates the uniform that the path "Material:tint" addresses.
    Wide() : Mat(new Material()) { Mat->SetUniform("tint", variant(Color(0xFF000000u))); }
    TDesC8 GetClassName() const override { return "Wide"; }
    const TypeDesc* GetType() const override { return nullptr; }
    // The order sets what each benchmark measures: Last has to stay at the end. Counted flat there
    // are 1 + 10 + 3 x 5 + 3 = 29 entries, with the material as one.
    void Serialize(ISerializator& s) override {
        s.Process(MakeMember("Name", Name));
        for (int i = 0; i < 10; ++i) s.Process(MakeMember(kNames[i], Values[i]));
        for (int g = 0; g < 3; ++g) {
            // The adapter refers to one Inner, whose members are then reached under the group's
            // name. "G2:Pos" is the 26th entry: 1 + 10 + 5 + 5 come before G2, and four floats
            // before Pos.
            ISerializator::Serializable<Inner> group(Groups[g]);
            s.ProcessGroup(MakeDescriptor(kGroups[g]), group);
        }
        s.Process(MakeMember("Color", Tint));
        ISerializator::SerializeObject(s, MakeMember("Material", Mat));
        s.Process(MakeMember("Last", Last));
    }

    static constexpr const char* kNames[10] = {"V0", "V1", "V2", "V3", "V4", "V5", "V6", "V7", "V8", "V9"};
    static constexpr const char* kGroups[3] = {"G0", "G1", "G2"};
    CStringA Name;
    float Values[10] = {};
    Inner Groups[3];
    Color Tint;
    shared_ptr<Material> Mat;
    int32_t Last = 0;
};

class Services final : public IServiceProvider {
public:
    // Answers for the uniform factory only and gives null for every other type. The factory stays
    // owned by this object, which must outlive its users.
    void* GetService(const TypeDesc* type) override {
        return type == TypeOf<IUniformFactory*>() ? &uniforms : nullptr;
    }
    DefaultUniformFactory uniforms;
};

// The target is built once, outside the timing, so later passes write the same text over a value
// already set. The weak pointer is empty: no data source takes part.
void Modify(benchmark::State& state, const char* path, const char* value) {
    Wide wide;
    Services services;
    for (auto _ : state) ModifyVariable(wide, path, value, &services, weak_ptr<DataSource>());
    benchmark::DoNotOptimize(wide.Last);
}

void BM_ModifyVariableLastMember(benchmark::State& state) { Modify(state, "Last", "7"); }
// The two numbers are the components of the TVec2 member.
void BM_ModifyVariableNestedGroup(benchmark::State& state) { Modify(state, "G2:Pos", "1 2"); }
void BM_ModifyVariableMaterialUniform(benchmark::State& state) { Modify(state, "Material:tint", "ff0000"); }
BENCHMARK(BM_ModifyVariableLastMember);
BENCHMARK(BM_ModifyVariableNestedGroup);
BENCHMARK(BM_ModifyVariableMaterialUniform);

}  // namespace
}  // namespace mirel::tm
