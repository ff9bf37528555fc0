// The two scene-graph operations that scale with the scene: a walk that
// visits only enabled elements (every per-frame pass is one) over a
// 10,000-element tree, and the cloning of a 200-element item template as a
// generator makes for every list item. "element" gives the time per element
// visited or cloned; "heap_allocs" the allocations per clone.
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/Transform.h"
#include "Support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace mirel {
namespace {

using namespace tm;

class Order final : public SceneParameter {
public:
    TDesC8 GetClassName() const override { return "Order"; }
    const TypeDesc* GetType() const override { return nullptr; }
    shared_ptr<SceneParameter> Clone() const override { return shared_ptr<SceneParameter>(new Order(*this)); }
};

// Counts the elements a walk enters.
class Counter final : public SceneIterator {
public:
    void VisitGroup(Group& g) override { Count([&] { SceneIterator::VisitGroup(g); }); }
    void VisitLayout(Layout& l) override { Count([&] { SceneIterator::VisitLayout(l); }); }
    void VisitTransform(Transform& t) override { Count([&] { SceneIterator::VisitTransform(t); }); }
    void VisitFrame(Frame& f) override { Count([&] { SceneIterator::VisitFrame(f); }); }
    void VisitBufferCleaner(BufferCleaner&) override { ++count; }
    long count = 0;

private:
    template <class F>
    void Count(F enter) {
        ++count;
        enter();
    }
};

// One element of a mixed tree: group kinds inside, leaves at the bottom.
shared_ptr<BaseSGElement> MakeNode(int index, int depth) {
    if (depth == 0) return shared_ptr<BaseSGElement>(new BufferCleaner());
    shared_ptr<Group> group;
    switch (index % 3) {
        case 0: group.reset(new Group()); break;
        case 1: group.reset(new Layout()); break;
        default: group.reset(new Transform()); break;
    }
    return group;
}

// A tree of `count` elements with `fanOut` children per group; every tenth
// group is disabled (its subtree is passed over by the walk).
shared_ptr<Group> MakeTree(int count, int fanOut) {
    shared_ptr<Group> root = Group::Create();
    std::vector<Group*> open{root.get()};
    int made = 1;
    for (size_t next = 0; made < count && next < open.size(); ++next) {
        for (int i = 0; i < fanOut && made < count; ++i, ++made) {
            const bool leaf = made * fanOut >= count;
            shared_ptr<BaseSGElement> child = MakeNode(made, leaf ? 0 : 1);
            if (made % 10 == 0) child->m_Enabled = 0.0f;
            if (!leaf) open.push_back(static_cast<Group*>(child.get()));
            open[next]->AddChild(child);
        }
    }
    return root;
}

void BM_WalkOnlyEnabled(benchmark::State& state) {
    const shared_ptr<Group> root = MakeTree(10000, 8);
    long visited = 0;
    for (auto _ : state) {
        Counter counter;
        counter.OnlyEnabled = true;
        root->Accept(counter);
        visited = counter.count;
        benchmark::DoNotOptimize(visited);
    }
    state.counters["visited"] = double(visited);
    state.counters["element"] =
        benchmark::Counter(double(visited), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WalkOnlyEnabled);

// A list item of 200 elements: a frame whose layout content holds a
// parametrizator, 21 rows of 9 elements and 8 leaves; every row has a frame
// that refers to the row's last element (a later sibling, remapped at the
// end) and one script.
shared_ptr<BaseSGElement> MakeItemTemplate(int& elements) {
    shared_ptr<Frame> item(new Frame());
    shared_ptr<Layout> content(new Layout());
    item->m_Content = content;
    elements = 2;
    shared_ptr<Parametrizator> parameters(new Parametrizator());
    parameters->m_Parameters.push_back(shared_ptr<SceneParameter>(new Order()));
    content->AddChild(parameters);
    ++elements;
    for (int row = 0; row < 21; ++row) {
        shared_ptr<Transform> line(new Transform());
        shared_ptr<Frame> frame(new Frame());
        frame->m_Scripts.push_back(shared_ptr<scripts::Script>(new scripts::Script()));
        line->AddChild(frame);
        for (int i = 0; i < 6; ++i) line->AddChild(i % 2 ? shared_ptr<BaseSGElement>(new BufferCleaner()) : Group::Create());
        shared_ptr<Group> last = Group::Create();
        frame->m_Internal = last;
        line->AddChild(last);
        content->AddChild(line);
        elements += 9;
    }
    for (int i = 0; i < 8; ++i, ++elements) content->AddChild(shared_ptr<BaseSGElement>(new BufferCleaner()));
    return item;
}

void BM_CloneItemTemplate(benchmark::State& state) {
    int elements = 0;
    const shared_ptr<BaseSGElement> item = MakeItemTemplate(elements);
    long allocations = 0;
    for (auto _ : state) {
        const long before = bench::Allocations();
        {
            CloneController controller;
            shared_ptr<BaseSGElement> clone = controller.CloneScene(item);
            benchmark::DoNotOptimize(clone.get());
        }
        allocations += bench::Allocations() - before;
    }
    state.counters["elements"] = double(elements);
    state.counters["heap_allocs"] = bench::PerIteration(allocations);
    state.counters["element"] =
        benchmark::Counter(double(elements), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CloneItemTemplate);

}  // namespace
}  // namespace mirel
