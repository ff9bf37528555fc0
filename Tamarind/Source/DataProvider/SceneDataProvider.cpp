/*
 * Default behaviour for providers, iterators and data windows, plus one empty provider for the
 * whole program. Unless overridden, an iterator refuses to seek, and a window reports a total of
 * -1, is not complete and refuses removal. StdSceneDataIterator reads its items through an element
 * function and uses m_Current equal to m_Count as its end position. A window stores its callbacks
 * and passes changes on through NotifyChanged.
 */
#include "DataProvider/SceneDataProvider.h"

namespace mirel::tm {

SceneDataProvider::~SceneDataProvider() = default;

void SceneDataProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
}

SceneDataIterator::~SceneDataIterator() = default;

bool SceneDataIterator::Seek(int32_t) { return false; }

bool StdSceneDataIterator::Seek(int32_t index) {
    if (index < 0 || index >= m_Count) {
        // A failed seek moves to the end, so that GetItem then gives null and not the item from
        // before the seek.
        m_Current = m_Count;
        return false;
    }
    m_Current = index;
    return true;
}

shared_ptr<SceneDataProvider> StdSceneDataIterator::GetItem(const TDesC8&) {
    return m_Current < m_Count ? m_ElementAt(m_Items, m_Current) : nullptr;
}

const TypeDesc* StdSceneDataIterator::GetType() const { return TypeOf<StdSceneDataIterator>(); }

SceneDataWindow::~SceneDataWindow() = default;

int32_t SceneDataWindow::GetTotalSize() { return -1; }
bool SceneDataWindow::IsComplete() { return false; }
bool SceneDataWindow::RemoveByIndex(int32_t) { return false; }

void SceneDataWindow::SetChangedCallback(ChangedCallback callback) { m_ChangedCallback = std::move(callback); }
void SceneDataWindow::SetSecondCallback(Functor callback) { m_SecondCallback = std::move(callback); }

// Only a chunk of -1 asks for the default; the other two values are stored as given. Setting the
// window does not call NotifyChanged.
void SceneDataWindow::SetWindow(int32_t chunk, int32_t distance, int32_t third) {
    m_Chunk = chunk == -1 ? kDefaultChunk : chunk;
    m_Distance = distance;
    m_Third = third;
}

void SceneDataWindow::NotifyChanged(const Changes& changes) {
    // A copy: the callback may replace itself.
    const ChangedCallback callback = m_ChangedCallback;
    if (callback) callback(changes);
}

const TypeDesc* EmptyProvider::GetType() const { return TypeOf<EmptyProvider>(); }

namespace data_provider {

namespace {

class EmptyDataProvider final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "EmptyDataProvider"; }
    const TypeDesc* GetType() const override;
    TDesC8 GetType() override { return "Empty"; }
};
TM_TYPE_NAME("class tm::data_provider::EmptyDataProvider", EmptyDataProvider)

const TypeDesc* EmptyDataProvider::GetType() const { return TypeOf<EmptyDataProvider>(); }

}  // namespace

// Callers all share this one instance, so it must not gain state that belongs to a single user.
shared_ptr<SceneDataProvider> GetEmptyDataProvider() {
    // One count that is never released: the provider lives until the program ends.
    static SceneDataProvider* const s_Empty = [] {
        SceneDataProvider* provider = new EmptyDataProvider();
        provider->AddRef();
        return provider;
    }();
    return share(s_Empty);
}

}  // namespace data_provider

}  // namespace mirel::tm
