// libFuzzer target: any bytes as a provider path, resolved against the fuzz
// provider tree (the menu as the current provider, the root as the parent),
// and the provider it builds asked what a list control asks of it. Resolving
// never throws for a malformed path; a tm::Exception from the built
// provider's own lookups is a clean refusal.

#include "Core/Exception.h"
#include "DataProvider/ProviderPath.h"
#include "FuzzSupport.h"
#include "ProviderTree.h"

#include <cstddef>
#include <cstdint>

namespace mirel {
namespace {

// A walk is cut short here: a built range may be long.
constexpr int32_t kMaxSteps = 16;

int Initialize() {
    fuzz_support::DropLogFileWrites();
    tm::fuzz::FuzzCalculator();
    return 0;
}

void Probe(tm::SceneDataProvider& provider) {
    provider.GetType();
    int32_t number = 0;
    provider.GetInt("Size", number);
    provider.GetInt("SelectedItem", number);
    provider.GetItem("First");
    provider.GetEvent(tm::TDesC8());
    if (const tm::shared_ptr<tm::SceneDataIterator> items = provider.GetItemsIterator(tm::TDesC8())) {
        items->Size();
        for (int32_t step = 0; step < kMaxSteps && items->IsValid(); ++step, items->Next())
            if (const tm::shared_ptr<tm::SceneDataProvider> item = items->GetItem(tm::TDesC8()))
                item->GetInt("Number", number);
    }
    if (const tm::shared_ptr<tm::SceneDataWindow> window = provider.CreateDataWindow(tm::TDesC8())) {
        window->GetLoadedRange();
        window->RequestOffset(0);
        if (const tm::shared_ptr<tm::SceneDataIterator> loaded = window->CreateIterator())
            for (int32_t step = 0; step < kMaxSteps && loaded->IsValid(); ++step) loaded->Next();
    }
}

int TestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const tm::fuzz::ProviderTree tree = tm::fuzz::MakeProviderTree();
    tm::ProviderPathContext context{tree.menu, tm::weak_ptr<tm::DataSource>(tree.root.get()),
                                    tm::fuzz::FuzzCalculator()};
    tm::shared_ptr<tm::SceneDataProvider> provider;
    tm::ResolveDataProvider(tm::TDesC8(reinterpret_cast<const char*>(data), int32_t(size)), provider, context);
    if (!provider) return 0;
    try {
        Probe(*provider);
    } catch (const tm::Exception&) {
    }
    return 0;
}

}  // namespace
}  // namespace mirel

extern "C" int LLVMFuzzerInitialize(int*, char***) { return mirel::Initialize(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return mirel::TestOneInput(data, size); }
