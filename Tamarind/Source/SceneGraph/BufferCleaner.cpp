/*
 * A scene element that carries four settings, saves them and presents itself to visitors; no
 * buffer is touched here.
 */
#include "SceneGraph/BufferCleaner.h"

#include "SceneGraph/SGVisitor.h"

namespace mirel::tm {

BufferCleaner::~BufferCleaner() = default;

TDesC8 BufferCleaner::GetClassName() const { return TDesC8("BufferCleaner", 13); }

const TypeDesc* BufferCleaner::GetType() const { return TypeOf<BufferCleaner>(); }

void BufferCleaner::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    // These four are written whatever their value, with no default left out. The names are part of
    // the saved format, so renaming one breaks the match with existing data.
    serializator.Process(MakeMember("Flags", m_Flags, MemberFlags::Attribute));
    serializator.Process(MakeMember("Depth", m_Depth, MemberFlags::Attribute));
    serializator.Process(MakeMember("Color", m_Color, MemberFlags::Attribute));
    serializator.Process(MakeMember("Stensil", m_Stensil, MemberFlags::Attribute));
}

void BufferCleaner::Accept(SGVisitor& visitor) { visitor.VisitBufferCleaner(*this); }

shared_ptr<BaseSGElement> BufferCleaner::Copy() { return shared_ptr<BaseSGElement>(new BufferCleaner(*this)); }

}  // namespace mirel::tm
