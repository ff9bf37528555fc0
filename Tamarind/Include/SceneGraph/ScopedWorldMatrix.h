#pragma once
// tm::ScopedWorldMatrix: moves a visitor's current world matrix by the minimum
// corner of a volume's LocalBox for one entry. The walk's pointer to the
// current world matrix points at the moved matrix until the scope ends, then
// back at the previous one:
//
//     void Visitor::VisitLayout(tm::Layout& layout) {
//         tm::ScopedWorldMatrix moved(layout, World);   // World: const tm::TMatrix4<float>*
//         VisitChildren(layout);
//     }
//
// Main thread only.

#include "Core/Types.h"

namespace mirel::tm {

class Volume;

class ScopedWorldMatrix {
public:
    // The translation by the LocalBox minimum, times *world when world is set.
    ScopedWorldMatrix(const Volume& volume, const TMatrix4<float>*& world);
    ~ScopedWorldMatrix() { *m_World = m_Previous; }
    ScopedWorldMatrix(const ScopedWorldMatrix&) = delete;
    ScopedWorldMatrix& operator=(const ScopedWorldMatrix&) = delete;

    const TMatrix4<float>& GetMatrix() const { return m_Matrix; }

private:
    TMatrix4<float> m_Matrix;
    const TMatrix4<float>** m_World;
    const TMatrix4<float>* m_Previous;
};

}  // namespace mirel::tm
