#pragma once
// Comparators that tell whether a freshly loaded provider holds the same data
// as the one already shown, element by element through one named list of
// each. A request names its comparator in a definition text:
//
//   "size"                               the lists have the same length
//   "id"                                 ... and equal "Id" texts, position by position
//   "params:(CStringA:Id):(Int:Number)"  ... and equal members of those types and names
//
//     tm::shared_ptr<tm::IProviderComparator> same = tm::CreateProviderComparator("id");
//     if (same && same->Compare(shown, loaded, "Items")) {
//         // nothing to redraw
//     }
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"

#include <utility>
#include <vector>

namespace mirel::tm {

class SceneDataProvider;

class IProviderComparator : public Referenced {
public:
    // True when both providers hold the same data in their lists of that
    // name. A null provider, or one that gives no such list, is different.
    virtual bool Compare(const shared_ptr<SceneDataProvider>& first, const shared_ptr<SceneDataProvider>& second,
                         const TDesC8& iteratorName) = 0;
};

// Equal lengths are the same data.
class SizeComparator : public IProviderComparator {
public:
    explicit SizeComparator(const TDesC8& argument) : m_Argument(argument) {}
    bool Compare(const shared_ptr<SceneDataProvider>& first, const shared_ptr<SceneDataProvider>& second,
                 const TDesC8& iteratorName) override;

    CStringA m_Argument;  // the text after "size:", kept but not used
};

// Equal lengths and, at every position, equal members: each parameter is a
// type word ("CStringA", "CString", "Int", "Real"; other words are skipped)
// and a member name. A member that either element does not answer makes the
// elements different; no parameters make all elements equal.
class ParamsComparator : public IProviderComparator {
public:
    using Parameter = std::pair<CStringA, CStringA>;  // type word, member name

    // "(Type:Member):(Type:Member):..."; an entry without ':' has an empty member name.
    explicit ParamsComparator(const TDesC8& parameters);
    bool Compare(const shared_ptr<SceneDataProvider>& first, const shared_ptr<SceneDataProvider>& second,
                 const TDesC8& iteratorName) override;

    // Both elements answer every parameter alike.
    bool SameElements(SceneDataProvider* first, SceneDataProvider* second) const;

    CStringA m_Definition;
    std::vector<Parameter> m_Parameters;

protected:
    ParamsComparator(const TDesC8& definition, std::vector<Parameter> parameters)
        : m_Definition(definition), m_Parameters(std::move(parameters)) {}
};

// Compares the "Id" texts: the one parameter (CStringA, Id).
class IdComparator : public ParamsComparator {
public:
    IdComparator();
};

// The comparator a definition names ("size", "id" or "params", then
// optionally ':' and an argument); null for any other keyword (exact case).
shared_ptr<IProviderComparator> CreateProviderComparator(const TDesC8& definition);

}  // namespace mirel::tm
