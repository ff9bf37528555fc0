#include "DataProvider/ElementsArray.h"

#include "Core/Exception.h"
#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/TextView.h"
#include "Serialization/StdContainers.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mirel::tm::data_provider {

namespace {

// A text of two or more bytes wrapped in '(' and ')' loses that one pair.
TDesC8 Strip(const TDesC8& text) {
    const int32_t n = text.Length();
    if (n > 1 && text[0] == '(' && text[n - 1] == ')') return text.Mid(1, n - 2);
    return text;
}

// Cuts at the first separator outside a leading bracket group; false when there is none.
bool SplitAt(const TDesC8& text, char separator, TDesC8& head, TDesC8& tail) {
    const SplitResult r = Split(text, separator);
    if (r.head.Length() >= text.Length()) return false;
    head = r.head;
    tail = r.tail;
    return true;
}

// The int that FindInt gives for the path on an element; false when none.
bool FindKey(const shared_ptr<SceneDataProvider>& element, const TDesC8& path, int32_t& key) {
    key = 0;
    return element && element->FindInt(path, key);
}

// Walks the elements by index and holds the array, so it stays valid when the
// array is a temporary copy ("Sort:", "Filter:", "clone") and when the array
// changes under it.
class ElementsArrayIterator final : public SceneDataIterator {
public:
    explicit ElementsArrayIterator(shared_ptr<ElementsArray> array) : m_Array(std::move(array)) {}

    bool IsValid() override { return m_Index < m_Array->m_Elements.size(); }
    void Next() override {
        if (IsValid()) ++m_Index;
    }
    bool Seek(int32_t index) override {
        if (index < 0 || size_t(index) >= m_Array->m_Elements.size()) {
            m_Index = m_Array->m_Elements.size();
            return false;
        }
        m_Index = size_t(index);
        return true;
    }
    int32_t Size() override { return int32_t(m_Array->m_Elements.size()); }

    // The current element, whatever the name; null at the end.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8&) override {
        return IsValid() ? m_Array->m_Elements[m_Index] : nullptr;
    }

    TDesC8 GetClassName() const override { return "ElementsArrayIterator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

private:
    shared_ptr<ElementsArray> m_Array;
    size_t m_Index = 0;
};
TM_TYPE_NAME("class tm::data_provider::ElementsArrayIterator", ElementsArrayIterator)

const TypeDesc* ElementsArrayIterator::GetType() const { return TypeOf<ElementsArrayIterator>(); }

// Reserve is a hint: an iterator's count is not trusted beyond this.
constexpr int32_t kMaxReserve = 65536;

}  // namespace

ElementsArray::~ElementsArray() = default;

shared_ptr<ElementsArray> ElementsArray::Create() { return make_shared<ElementsArray>(); }

void ElementsArray::AddFromIterator(shared_ptr<SceneDataIterator> iterator) {
    if (!iterator) return;
    const int32_t more = iterator->Size();
    if (more > 0) m_Elements.reserve(m_Elements.size() + size_t(std::min(more, kMaxReserve)));
    for (; iterator->IsValid(); iterator->Next()) {
        if (m_Elements.size() >= size_t(kMaxElements)) {
            TMLOG(LogWarning, "ElementsArray: list cut at ", kMaxElements, " elements");
            return;
        }
        if (shared_ptr<SceneDataProvider> item = iterator->GetItem(TDesC8())) m_Elements.push_back(std::move(item));
    }
}

bool ElementsArray::RemoveElement(int32_t index) {
    if (index < 0 || size_t(index) >= m_Elements.size()) return false;
    m_Elements.erase(m_Elements.begin() + index);
    return true;
}

// Each key is read once before sorting: a provider whose int changes between
// reads cannot upset the sort. The keys are read over a copy of the list,
// since the lookups may reach this array.
void ElementsArray::Sort(const TDesC8& path) {
    std::vector<std::pair<int32_t, shared_ptr<SceneDataProvider>>> keyed;
    keyed.reserve(m_Elements.size());
    for (const shared_ptr<SceneDataProvider>& element : m_Elements) keyed.emplace_back(0, element);
    for (auto& [key, element] : keyed) FindKey(element, path, key);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ProviderVector sorted;
    sorted.reserve(keyed.size());
    for (auto& entry : keyed) sorted.push_back(std::move(entry.second));
    m_Elements = std::move(sorted);
}

void ElementsArray::Filter(const TDesC8& path) {
    ProviderVector kept;
    const ProviderVector elements = m_Elements;  // the lookups may reach this array
    for (const shared_ptr<SceneDataProvider>& element : elements) {
        int32_t key = 0;
        if (FindKey(element, path, key) && key != 0) kept.push_back(element);
    }
    m_Elements = std::move(kept);
}

shared_ptr<SceneDataProvider> ElementsArray::MoveElement(shared_ptr<SceneDataProvider> arguments) {
    TMCHECKM(arguments);
    const int32_t from = arguments->GetInt("From");
    const int32_t to = arguments->GetInt("To");
    const int32_t count = int32_t(m_Elements.size());
    if (from == to || from < 0 || from >= count || to < 0 || to >= count) return nullptr;
    const auto begin = m_Elements.begin();
    if (to < from)
        std::rotate(begin + to, begin + from, begin + from + 1);
    else
        std::rotate(begin + from, begin + from + 1, begin + to + 1);
    return nullptr;
}

TDesC8 ElementsArray::GetClassName() const { return "ElementsArray"; }

const TypeDesc* ElementsArray::GetType() const { return TypeOf<ElementsArray>(); }

void ElementsArray::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    ISerializator::StdObjectsContainer<ProviderVector> elements(m_Elements);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), MemberFlags::ItemClassFromTag), elements);
}

shared_ptr<SceneDataProvider> ElementsArray::GetItem(const TDesC8& name) {
    if (name == TDesC8("First")) return m_Elements.empty() ? nullptr : m_Elements.front();
    if (name == TDesC8("clone")) return shared_ptr<SceneDataProvider>(new ElementsArray(*this));

    TDesC8 head, tail;
    if (SplitAt(Strip(name), ':', head, tail)) {
        const TDesC8 path = Strip(tail);
        if (head == TDesC8("Filter")) {
            shared_ptr<ElementsArray> copy(new ElementsArray(*this));
            copy->Filter(path);
            return copy;
        }
        if (head == TDesC8("Sort")) {
            shared_ptr<ElementsArray> copy(new ElementsArray(*this));
            copy->Sort(path);
            return copy;
        }
        if (head == TDesC8("SelfSort")) {
            const auto self = share<SceneDataProvider>(this);
            Sort(path);
            return self;
        }
    }

    TDesC8 key, value;
    if (!SplitAt(name, '.', key, value) || value.IsEmpty()) return nullptr;
    // By index: a lookup may change the array.
    for (size_t i = 0; i < m_Elements.size(); ++i) {
        const shared_ptr<SceneDataProvider> element = m_Elements[i];
        CStringA text;
        if (element && element->GetStringId(key, text) && text == value) return element;
    }
    return nullptr;
}

// The functors and functions hold the array weakly: once it is gone they do nothing.
Functor ElementsArray::GetFunctor(const TDesC8& name) {
    TDesC8 head, tail;
    if (!SplitAt(name, ':', head, tail)) return nullptr;
    if (head == TDesC8("Sort")) return MakeWeakMemberFunctor(weak_ptr<ElementsArray>(this), &ElementsArray::Sort, CStringA(tail));
    if (head == TDesC8("Filter"))
        return MakeWeakMemberFunctor(weak_ptr<ElementsArray>(this), &ElementsArray::Filter, CStringA(tail));
    return nullptr;
}

ProviderFunction ElementsArray::GetFunction(const TDesC8& name) {
    using Argument = shared_ptr<SceneDataProvider>;
    if (name == TDesC8("MoveElement")) {
        // Called on the main thread by whoever resolved the function.
        return MakeStaticFunction<void, Argument>([self = weak_ptr<ElementsArray>(this)](Argument arguments) {
            if (const shared_ptr<ElementsArray> array = self.lock()) array->MoveElement(std::move(arguments));
        });
    }
    if (name == TDesC8("Rearrange")) return MakeStaticFunction<void, Argument>([](Argument) {});
    return nullptr;
}

bool ElementsArray::GetInt(const TDesC8& name, int32_t& value) {
    if (name != TDesC8("Size")) return false;
    value = int32_t(m_Elements.size());
    return true;
}

shared_ptr<SceneDataIterator> ElementsArray::GetItemsIterator(const TDesC8&) {
    return make_shared<ElementsArrayIterator>(share<ElementsArray>(this));
}

}  // namespace mirel::tm::data_provider
