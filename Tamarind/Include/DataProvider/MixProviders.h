#pragma once
// Mixing a shared provider into the items of a list:
// - MixDataIterator and MixDataWindow walk and page an inner list and wrap
//   every item in a tm::MixProvider whose primary is the item and whose
//   secondary is the mixer, so that names an item cannot answer fall through
//   to the mixer (typically the screen's state or settings);
// - IteratorMixDataProvider gives the lists of its source mixed that way;
// - MixSelection passes its source through and adds "SelectedItem": the
//   index of the first item of the source's list for which its Condition
//   expression is true.
//
//     <IteratorMixDataProvider>
//       <ElementsArray/>
//       <MixProvider><AbsoluteDataProvider Name="state"/></MixProvider>
//     </IteratorMixDataProvider>
//     <MixSelection SelectedItem="0" Condition="GetInt('Id') == 7"><ElementsArray/></MixSelection>
//
// Every mixed item is a new tm::MixProvider; nothing is cached. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <utility>

namespace mirel::tm::data_provider {

// The item wrapped with the mixer: a new tm::MixProvider whose type is the
// forced type when set, else the item's own. Null without item or mixer.
shared_ptr<SceneDataProvider> MixItem(const shared_ptr<SceneDataProvider>& item,
                                      const shared_ptr<SceneDataProvider>& mixer, const CStringA& forcedType);

// Walks an inner iterator and mixes what its GetItem gives. Without an
// inner iterator it is never valid and has no items.
class MixDataIterator : public SceneDataIterator {
public:
    MixDataIterator() = default;
    MixDataIterator(shared_ptr<SceneDataIterator> inner, shared_ptr<SceneDataProvider> mixer, const TDesC8& forcedType)
        : m_Inner(std::move(inner)), m_Mixer(std::move(mixer)), m_ForcedType(forcedType) {}
    ~MixDataIterator() override;

    TDesC8 GetClassName() const override { return "MixDataIterator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

    bool IsValid() override { return m_Inner && m_Inner->IsValid(); }
    void Next() override {
        if (m_Inner) m_Inner->Next();
    }
    bool Seek(int32_t index) override { return m_Inner && m_Inner->Seek(index); }
    int32_t Size() override { return m_Inner ? m_Inner->Size() : 0; }
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;

    shared_ptr<SceneDataIterator> m_Inner;
    shared_ptr<SceneDataProvider> m_Mixer;
    CStringA m_ForcedType;
};
TM_TYPE_NAME("class tm::data_provider::MixDataIterator", MixDataIterator)

// A window over an inner window whose iterators are mixed; everything else
// is the inner window's. Not serialized.
class MixDataWindow : public SceneDataWindow {
public:
    // The inner window must exist.
    MixDataWindow(shared_ptr<SceneDataWindow> inner, shared_ptr<SceneDataProvider> mixer, const TDesC8& forcedType);
    ~MixDataWindow() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    shared_ptr<SceneDataIterator> CreateIterator() override;
    std::pair<int32_t, int32_t> GetLoadedRange() override;
    int32_t GetTotalSize() override;
    bool IsComplete() override;
    bool IsLoading() override;
    void CancelLoading() override;
    // Handed to the inner window, which calls them on the main thread; not kept here.
    void SetChangedCallback(ChangedCallback callback) override;
    void SetSecondCallback(Functor callback) override;
    // Kept here too, then handed to the inner window.
    void SetWindow(int32_t chunk, int32_t distance, int32_t third) override;
    int32_t RequestOffset(int32_t index) override;
    int32_t LoadNext() override;
    int32_t LoadPrevious() override;
    bool RemoveByIndex(int32_t index) override;

    // The window parameters as SetWindow stored them.
    int32_t GetChunk() const { return m_Chunk; }
    int32_t GetDistance() const { return m_Distance; }
    int32_t GetThird() const { return m_Third; }

    shared_ptr<SceneDataWindow> m_Inner;
    shared_ptr<SceneDataProvider> m_Mixer;
    CStringA m_ForcedType;

private:
    mutable WeakSelfHolder m_WeakSelf;
};

// The lists of a source provider with every item mixed with the mixer.
// Skin files create it by class name "IteratorMixDataProvider": the source is
// the first child element, the mixer the only child of "MixProvider". Always
// held by tm::shared_ptr: "Self" hands out a counted pointer to it.
class IteratorMixDataProvider : public SceneDataProvider {
public:
    IteratorMixDataProvider() = default;
    IteratorMixDataProvider(shared_ptr<SceneDataProvider> source, shared_ptr<SceneDataProvider> mixer,
                            const TDesC8& forcedType)
        : m_Mixer(std::move(mixer)), m_Source(std::move(source)), m_ForceType(forcedType) {}
    // Shares the source and the mixer.
    IteratorMixDataProvider(const IteratorMixDataProvider&) = default;
    ~IteratorMixDataProvider() override;

    TDesC8 GetClassName() const override { return "IteratorMixDataProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    // "Name", the source, "MixProvider" holding the mixer, "ForceType" (left out when empty).
    void Serialize(ISerializator& serializator) override;

    // "Self" (alone or followed by ':' and anything) is this provider; other
    // names ask the source, then the mixer.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    using DataSource::GetInt;
    Functor GetFunctor(const TDesC8& name) override;
    shared_ptr<Future> GetEvent(const TDesC8& name) override;
    // A new MixDataIterator over the source's list of that name; null without a source.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    // A new MixDataWindow over the source's window; null when there is none.
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8& name) override;

    shared_ptr<SceneDataProvider> m_Mixer;
    shared_ptr<SceneDataProvider> m_Source;
    CStringA m_ForceType;
};
TM_TYPE_NAME("class tm::data_provider::IteratorMixDataProvider", IteratorMixDataProvider)

// Its source, plus the int "SelectedItem": the index of the first item of the
// source's list on which Condition evaluates true, else the stored
// SelectedItem. Skin files create it by class name "MixSelection" (without a
// calculator service its condition is never true).
class MixSelection : public SceneDataProvider {
public:
    MixSelection();
    explicit MixSelection(shared_ptr<CalculatorService> calculator);
    // Shares the source and the calculator service.
    MixSelection(const MixSelection& other);
    ~MixSelection() override;

    TDesC8 GetClassName() const override { return "MixSelection"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    // "Name", "SelectedItem" and "Condition" (attributes), then the source as a child element.
    void Serialize(ISerializator& serializator) override;

    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    shared_ptr<Future> GetEvent(const TDesC8& name) override;
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8& name) override;
    // Only "SelectedItem".
    bool GetInt(const TDesC8& name, int32_t& value) override;
    using DataSource::GetInt;

    // The answer of "SelectedItem", evaluated now.
    int32_t SelectedItem();

    int32_t m_SelectedItem = 0;
    shared_ptr<SceneDataProvider> m_Source;
    shared_ptr<CalculatorService> m_Calculator;
    CStringA m_Condition;
};
TM_TYPE_NAME("class tm::data_provider::MixSelection", MixSelection)

}  // namespace mirel::tm::data_provider
