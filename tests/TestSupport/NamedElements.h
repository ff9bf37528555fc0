#pragma once
// The elements of a scene by name, where a generator's binding may stand
// before the name ("|favorite>,0:,0:DataSource|FavoriteAnimator"): the part
// after the last '|' counts, depth first through the groups.
//
//     for (const auto& mark : AllNamed(root, "LockMark")) shown += mark->m_Enabled > 0.0f;
//
// Main thread only.

#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"

#include <string>
#include <vector>

namespace mirel {

inline void CollectNamed(const tm::shared_ptr<tm::BaseSGElement>& element, const std::string& name,
                         std::vector<tm::shared_ptr<tm::BaseSGElement>>& found) {
    if (!element) return;
    const std::string own(element->m_Name.Ptr(), size_t(element->m_Name.Length()));
    if (own.substr(own.rfind('|') == std::string::npos ? 0 : own.rfind('|') + 1) == name) found.push_back(element);
    if (const tm::shared_ptr<tm::Group> group = tm::SGConvert<tm::Group>(element))
        for (const tm::shared_ptr<tm::BaseSGElement>& child : group->m_Children) CollectNamed(child, name, found);
}

inline std::vector<tm::shared_ptr<tm::BaseSGElement>> AllNamed(const tm::shared_ptr<tm::BaseSGElement>& root,
                                                               const char* name) {
    std::vector<tm::shared_ptr<tm::BaseSGElement>> found;
    CollectNamed(root, name, found);
    return found;
}

}  // namespace mirel
