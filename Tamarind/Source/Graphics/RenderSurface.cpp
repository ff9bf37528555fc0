/*
 * Supplies the serialization, type information and cloning of render surface descriptions, which
 * hold a width, a height and a pixel format.
 */
#include "Graphics/RenderSurface.h"

#include "Graphics/PixelFormat.h"
#include "Graphics/Texture.h"

namespace mirel::tm {

RenderSurface::~RenderSurface() = default;

// A description has no texture of its own, so the caller's pointer is cleared and cannot keep an
// old one.
void RenderSurfaceDescription::GetTexture(shared_ptr<Texture2D>& out) { out = nullptr; }

void RenderSurfaceDescription::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Width", m_Width, MemberFlags::Attribute));
    serializator.Process(MakeMember("Height", m_Height, MemberFlags::Attribute));
    // The format is stored by name; a name that PixelFormatFromText does not know reads back as
    // SPF_UNKNOWN.
    serializator.Process(
        MakeEnumMember("PixelFormat", m_PixelFormat, &PixelFormatToText, &PixelFormatFromText, MemberFlags::Attribute));
}

TDesC8 AbsoluteRenderSurface::GetClassName() const { return TDesC8("AbsoluteRenderSurface"); }
const TypeDesc* AbsoluteRenderSurface::GetType() const { return TypeOf<AbsoluteRenderSurface>(); }

shared_ptr<RenderSurface> AbsoluteRenderSurface::Clone() {
    // The copy constructor carries over the fields of the description, so the clone has the same
    // size and format.
    return shared_ptr<RenderSurface>(new AbsoluteRenderSurface(*this));
}

TDesC8 EmptyRenderSurface::GetClassName() const { return TDesC8("EmptyRenderSurface"); }
const TypeDesc* EmptyRenderSurface::GetType() const { return TypeOf<EmptyRenderSurface>(); }

shared_ptr<RenderSurface> EmptyRenderSurface::Clone() {
    return shared_ptr<RenderSurface>(new EmptyRenderSurface(*this));
}

}  // namespace mirel::tm
