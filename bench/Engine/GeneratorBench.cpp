// The scene generator's hot paths: cloning a 20-element item template and
// binding five members of the clone to a data item (time per item), and the
// per-frame check of 10 change events (time per frame), and rebuilding 100
// items from the template with five bindings (time and allocations per rebuild).

#include "DataProvider/CalculatorService.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Templates/GeneratorWalkers.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Script.h"
#include "Support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// An item answering every number and colour lookup.
class Item final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "Item"; }
    // Declaring this override hides the base class's other GetType overloads, which the using
    // declaration brings back.
    const TypeDesc* GetType() const override { return nullptr; }
    using SceneDataProvider::GetType;
    void Serialize(ISerializator&) override {}
    // The name is ignored and 0.5 returned, so a lookup costs next to nothing here and the timings
    // show the generator's work rather than the data's.
    bool GetReal(const TDesC8&, float& value) override {
        value = 0.5f;
        return true;
    }
    bool GetStringId(const TDesC8&, CStringA& value) override {
        value = "name";
        return true;
    }
};

// A template of 20 groups: a root and 19 named children.
shared_ptr<Generator> MakeGenerator() {
    // Only the template is filled in. Target, data sources and calculator are left to the
    // benchmark that needs them.
    shared_ptr<Generator> generator(new Generator());
    shared_ptr<Group> root = Group::Create();
    root->m_Name = "Row";
    for (int i = 0; i < 19; ++i) {
        shared_ptr<Group> child = Group::Create();
        // Gives Cell0 to Cell18. These plain names carry no binding; the rebuild benchmark renames
        // the first five.
        child->m_Name = CStringA(("Cell" + std::to_string(i)).c_str());
        root->AddChild(child);
    }
    generator->m_Items.push_back(root);
    return generator;
}

void BM_CloneTemplateAndBindFiveMembers(benchmark::State& state) {
    const shared_ptr<Generator> generator = MakeGenerator();
    const shared_ptr<BaseSGElement> templ = generator->m_Items[0];
    MemberInitializerContext context;
    context.Item = shared_ptr<SceneDataProvider>(new Item());
    context.Calculator = make_shared<CalculatorService>();
    for (auto _ : state) {
        // A new map for each pass, so that entries from an earlier clone don't carry over into
        // this one.
        Generator::CloneMap map;
        const shared_ptr<BaseSGElement> clone = generator->CloneTemplate(templ, map);
        // The cast relies on the template's root being a Group, as MakeGenerator makes it. The
        // reference points into the clone and is good only while the clone lives.
        const Group::Children& cells = static_cast<Group&>(*clone).m_Children;
        for (int i = 0; i < 5; ++i) {
            // Even children bind "title" to Name and odd ones "alpha" to Enabled, so i = 0 to 4
            // gives three Name and two Enabled bindings. The value is set before the initializer
            // is made, because that takes the shared context by pointer.
            context.Value = i % 2 ? TDesC8("alpha") : TDesC8("title");
            MemberInitializer initializer(i % 2 ? TDesC8("Enabled") : TDesC8("Name"), &context);
            initializer.Apply(*cells[size_t(i)]);
        }
        benchmark::DoNotOptimize(clone.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CloneTemplateAndBindFiveMembers);

void BM_UpdateTenEvents(benchmark::State& state) {
    const shared_ptr<Generator> generator(new Generator());
    // The events refer to their targets weakly, so this vector is what keeps the ten groups alive
    // while they are watched.
    std::vector<shared_ptr<Group>> watched;
    for (int i = 0; i < 10; ++i) {
        watched.push_back(Group::Create());
        shared_ptr<OnChangedEvent> event(new OnChangedEvent());
        event->m_Name = "E";
        event->m_Target = weak_ptr<BaseSGElement>(watched.back().get());
        // Nothing in the loop changes Enabled, so the frames time the check for a change, not a
        // stream of changes.
        event->m_Member = "Enabled";
        event->m_Script = shared_ptr<scripts::Script>(new scripts::Script());
        generator->m_Events.push_back(event);
    }
    generator->Start(nullptr);
    PredrawParams frame{0.04f, 1};
    for (auto _ : state) benchmark::DoNotOptimize(generator->Update(frame));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateTenEvents);

// A list of 100 items.
class List final : public SceneDataProvider {
public:
    List() {
        // The items are made once with the list, outside the timed loop, so their creation counts
        // neither as time nor as allocations of a rebuild.
        for (int i = 0; i < 100; ++i) m_Items.push_back(shared_ptr<SceneDataProvider>(new Item()));
    }
    TDesC8 GetClassName() const override { return "List"; }
    const TypeDesc* GetType() const override { return nullptr; }
    using SceneDataProvider::GetType;
    void Serialize(ISerializator&) override {}
    // The name is ignored, so "items" in the Rebuild string is just a label here. Each call makes
    // a new iterator on the heap, which adds to the allocations of a rebuild that calls it.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8&) override {
        return shared_ptr<SceneDataIterator>(new StdSceneDataIterator(m_Items));
    }
    ProviderVector m_Items;
};

void BM_RebuildHundredItems(benchmark::State& state) {
    const shared_ptr<Generator> generator = MakeGenerator();
    // Refers to the children of the template itself, which are renamed in place. This leaves the
    // other benchmarks alone, since MakeGenerator builds a new template on each call.
    Group::Children& cells = static_cast<Group&>(*generator->m_Items[0]).m_Children;
    for (int i = 0; i < 5; ++i) {
        // The binding is written into the child's name: child 0 becomes "|title>Name|Cell0" and
        // child 1 "|alpha>Enabled|Cell1", the same pairs that the clone benchmark sets up by hand.
        const std::string binding = i % 2 ? "|alpha>Enabled|Cell" : "|title>Name|Cell";
        cells[size_t(i)]->m_Name = CStringA((binding + std::to_string(i)).c_str());
    }
    shared_ptr<SceneDataProvider> list(new List());
    // Has to match the "L" before the colon in the Rebuild string.
    list->m_Name = "L";
    generator->m_DataSources.push_back(list);
    const shared_ptr<Group> target = Group::Create();
    generator->m_Target = weak_ptr<BaseSGElement>(target.get());
    generator->m_Calculator = make_shared<CalculatorService>();
    long allocations = 0;
    for (auto _ : state) {
        // The counter is read right before and after Rebuild, so only allocations made between the
        // two readings are added up.
        const long before = bench::Allocations();
        generator->Rebuild("(Row:(L:items))");
        allocations += bench::Allocations() - before;
        benchmark::DoNotOptimize(target->m_Children.data());
    }
    state.counters["heap_allocs"] = bench::PerIteration(allocations);
    // One pass handles 100 items, so the item rate is per item, while the time and heap_allocs are
    // per whole rebuild.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_RebuildHundredItems);

}  // namespace
}  // namespace mirel::tm
