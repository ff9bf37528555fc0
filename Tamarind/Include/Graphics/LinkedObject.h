#pragma once
// tm::LinkedObject<T>: an intrusive list node {next, previous} for the
// renderer's resource lists. A list head is a node of the same shape that the
// renderer owns; a node unlinks itself when it dies, so a dead resource never
// stays listed:
//
//     tm::LinkedObject<tm::Reinitable> head;      // empty: points to itself
//     resource.LinkTo(head);              // appended at the tail
//     head.ForEach([](tm::Reinitable& r) { r.Reinit(); });
//
// tm::Reinitable: a resource the renderer cannot rebuild by itself; it is
// re-initialised after the rendering context is replaced. Main thread only.

namespace mirel::tm {

template <class T>
class LinkedObject {
public:
    LinkedObject() = default;
    // A copy is a new object: it starts unlinked.
    LinkedObject(const LinkedObject&) {}
    LinkedObject& operator=(const LinkedObject&) { return *this; }
    ~LinkedObject() { Unlink(); }

    bool IsLinked() const { return m_Next != this; }

    // Appends this node at the tail of the list of `head`; a node that is
    // already in a list moves (a node in two lists would corrupt both).
    void LinkTo(LinkedObject& head) {
        if (&head == this) return;
        Unlink();
        m_Prev = head.m_Prev;
        m_Next = &head;
        head.m_Prev->m_Next = this;
        head.m_Prev = this;
    }

    // On a head: calls `f` with every listed T, in list order. The next node
    // is taken before the call, so `f` may destroy the node it is given.
    template <class F>
    void ForEach(F&& f) {
        for (LinkedObject* node = m_Next; node != this;) {
            LinkedObject* next = node->m_Next;
            f(static_cast<T&>(*node));
            node = next;
        }
    }

private:
    // A head that dies leaves its nodes linked among themselves; each still
    // unlinks safely later.
    void Unlink() {
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Next = m_Prev = this;
    }

    LinkedObject* m_Next = this;
    LinkedObject* m_Prev = this;
};

class Reinitable : public LinkedObject<Reinitable> {
public:
    // Called by the renderer, on the main thread, after a new context was
    // installed: rebuild the graphics-library state this object holds.
    virtual void Reinit() = 0;

protected:
    Reinitable() = default;
    Reinitable(const Reinitable&) = default;
    Reinitable& operator=(const Reinitable&) = default;
    ~Reinitable() = default;
};

}  // namespace mirel::tm
