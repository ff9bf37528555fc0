#pragma once
// tm::CloneController: the state of one cloning job. Every element's Clone
// receives it and clones its parts through it, so that an element shared by
// several places of the source gets exactly one clone in the copy, while an
// element that only its parent holds is cloned afresh.
//
//     tm::CloneController controller;
//     shared_ptr<BaseSGElement> copy = controller.Clone(root);
//
// One controller serves one job; it keeps the shared sources alive until it
// is destroyed. Main thread only.

#include <map>

#include "Core/Referenced.h"

namespace mirel::tm {

class BaseSGElement;

class CloneController {
public:
    CloneController();
    ~CloneController();
    CloneController(const CloneController&) = delete;
    CloneController& operator=(const CloneController&) = delete;

    // The clone of the source: a fresh one for a source that nothing else
    // holds or refers to weakly, else the one clone this job made of it.
    // Null for a null source or one that cannot be cloned.
    shared_ptr<BaseSGElement> Clone(const shared_ptr<BaseSGElement>& source);

private:
    struct Entry {
        shared_ptr<BaseSGElement> source;  // kept alive, so that its address stays its own
        shared_ptr<BaseSGElement> clone;
    };
    std::map<const BaseSGElement*, Entry> m_Clones;
};

}  // namespace mirel::tm
