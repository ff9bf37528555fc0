/*
 * Decides whether the lists that two providers give under one name count as equal.
 * CreateProviderComparator chooses the rule from the first part of a definition text: length
 * alone, or length plus chosen members compared element by element in list order. A missing
 * provider or list makes the comparison fail, even when it is missing on both sides.
 */
#include "DataProvider/ProviderComparators.h"

#include "Core/TextView.h"
#include "DataProvider/SceneDataProvider.h"

namespace mirel::tm {

namespace {

// A part of two or more bytes wrapped in '(' and ')' loses that one pair.
TDesC8 Unwrap(const TDesC8& view) noexcept {
    const int32_t n = view.Length();
    // "(a)" becomes "a" and "((a))" becomes "(a)"; a lone "(" stays as it is.
    if (n >= 2 && view[0] == '(' && view[n - 1] == ')') return view.Mid(1, n - 2);
    return view;
}

// The two lists of that name, when both providers give one and their lengths agree.
bool SameSizeLists(const shared_ptr<SceneDataProvider>& first, const shared_ptr<SceneDataProvider>& second,
                   const TDesC8& iteratorName, shared_ptr<SceneDataIterator>& firstItems,
                   shared_ptr<SceneDataIterator>& secondItems) {
    if (!first || !second) return false;
    firstItems = first->GetItemsIterator(iteratorName);
    secondItems = second->GetItemsIterator(iteratorName);
    if (!firstItems || !secondItems) return false;
    return firstItems->Size() == secondItems->Size();
}

// Both answer the member and the answers are equal.
template <class V>
bool SameMember(SceneDataProvider& first, SceneDataProvider& second, const TDesC8& member,
                bool (DataSource::*get)(const TDesC8&, V&)) {
    V a{};
    V b{};
    // A member that neither side answers counts as a difference, not as a match of two default
    // values.
    if (!(first.*get)(member, a) || !(second.*get)(member, b)) return false;
    return a == b;
}

}  // namespace

bool SizeComparator::Compare(const shared_ptr<SceneDataProvider>& first, const shared_ptr<SceneDataProvider>& second,
                             const TDesC8& iteratorName) {
    shared_ptr<SceneDataIterator> firstItems;
    shared_ptr<SceneDataIterator> secondItems;
    // The lists are fetched just to compare their sizes and are dropped on return.
    return SameSizeLists(first, second, iteratorName, firstItems, secondItems);
}

ParamsComparator::ParamsComparator(const TDesC8& parameters) : m_Definition(parameters) {
    Tokenizer entries(parameters, ':');
    while (entries.Next()) {
        // An entry reads "(type:member)": "(Int:Width):(CStringA:Id)" gives the pairs Int, Width
        // and CStringA, Id. Without the parentheses the inner ':' would cut one entry into two.
        const SplitResult entry = Split(Unwrap(entries.Token()), ':');
        m_Parameters.emplace_back(CStringA(entry.head), CStringA(entry.tail));
    }
}

bool ParamsComparator::Compare(const shared_ptr<SceneDataProvider>& first, const shared_ptr<SceneDataProvider>& second,
                               const TDesC8& iteratorName) {
    shared_ptr<SceneDataIterator> firstItems;
    shared_ptr<SceneDataIterator> secondItems;
    if (!SameSizeLists(first, second, iteratorName, firstItems, secondItems)) return false;
    // Testing one iterator is enough, because the sizes were found equal and both advance
    // together.
    for (; firstItems->IsValid(); firstItems->Next(), secondItems->Next()) {
        const shared_ptr<SceneDataProvider> a = firstItems->GetItem(TDesC8());
        const shared_ptr<SceneDataProvider> b = secondItems->GetItem(TDesC8());
        if (!SameElements(a.get(), b.get())) return false;
    }
    return true;
}

bool ParamsComparator::SameElements(SceneDataProvider* first, SceneDataProvider* second) const {
    // Without parameters elements are equal, null ones included, so the comparison comes down to
    // size.
    if (m_Parameters.empty()) return true;
    // A missing element answers no member.
    if (!first || !second) return false;
    for (const Parameter& parameter : m_Parameters) {
        const TDesC8& type = parameter.first.Des();
        const TDesC8& member = parameter.second.Des();
        // Stays true for a type name that is not in the chain below, so such a parameter does not
        // affect the result. Reals are compared exactly, with no tolerance.
        bool same = true;
        if (type == TDesC8("CStringA"))
            same = SameMember<CStringA>(*first, *second, member, &DataSource::GetStringId);
        else if (type == TDesC8("CString"))
            same = SameMember<CString>(*first, *second, member, &DataSource::GetString);
        else if (type == TDesC8("Int"))
            same = SameMember<int32_t>(*first, *second, member, &DataSource::GetInt);
        else if (type == TDesC8("Real"))
            same = SameMember<float>(*first, *second, member, &DataSource::GetReal);
        if (!same) return false;
    }
    return true;
}

// Hands over the finished pair, so nothing is parsed; the effect is that of the parameters
// "(CStringA:Id)".
IdComparator::IdComparator() : ParamsComparator("CStringA:Id", {Parameter("CStringA", "Id")}) {}

// "params:(Int:Width)" is cut into the head "params" and the tail "(Int:Width)", which becomes the
// parameter text. An unknown head gives null, so the caller has to test the result.
shared_ptr<IProviderComparator> CreateProviderComparator(const TDesC8& definition) {
    const SplitResult parts = Split(definition, ':');
    if (parts.head == TDesC8("size")) return shared_ptr<IProviderComparator>(new SizeComparator(parts.tail));
    if (parts.head == TDesC8("id")) return shared_ptr<IProviderComparator>(new IdComparator());
    if (parts.head == TDesC8("params")) return shared_ptr<IProviderComparator>(new ParamsComparator(parts.tail));
    return nullptr;
}

}  // namespace mirel::tm
