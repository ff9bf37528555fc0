/*
 * Turns the shape elements of a scene into scene objects. BuildShape picks a branch by class name,
 * lets a description record read itself from the cursor, and passes the record to a builder that
 * creates the appearance, parametrizator or animator for the holder. The builders for appearances
 * know nothing of XML and take materials, the renderer and the uniform factory from ShapeServices.
 * References that cannot be settled while reading go to the enclosing cursor. A class name that is
 * not known here makes BuildShape return false, with nothing read or assigned.
 */
#include "Engine/Scene/GuiShapes.h"

#include "Core/Logger.h"
#include "Engine/Scene/GuiXmlCursor.h"
#include "Engine/Styles/StyleSheetControls.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/Material.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/EnumTexts.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/SmartAnimator.h"
#include "SceneGraph/Volume.h"

#include <cstring>
#include <tinyxml2.h>

namespace mirel::tm {
namespace {

using tinyxml2::XMLElement;
// Marks members that are written as attributes of the element, not as child elements.
constexpr uint32_t kAttribute = MemberFlags::Attribute;

TDesC8 Attr(const XMLElement* element, const char* name) {
    const char* text = element->Attribute(name);
    return text ? TDesC8(text, int32_t(std::strlen(text))) : TDesC8();
}

// Serves the two rectangle kinds, whose records carry a name and an enabled value. The other
// shapes create a plain Appearance.
shared_ptr<Appearance> NewAppearance(const CStringA& name, float enabled) {
    shared_ptr<Appearance> appearance(new Appearance());
    appearance->m_Name = name;
    appearance->m_Enabled = enabled;
    return appearance;
}

// Gives null when there is no material cache, so a builder has to test the result before it sets
// uniforms.
shared_ptr<Material> MaterialNamed(const ShapeServices& services, const TDesC8& name) {
    return services.Materials ? services.Materials->GetMaterial(name) : nullptr;
}

// A shared uniform of a "Rectangle" child: the one its "Ref" names, else a new
// one set from its "Value" through the uniform factory (kind 4 colour, 0
// texture) and declared under its "DeclRef".
template <class T>
variant SharedUniformEntry(XMLElement* child, GuiXmlCursor& cursor, int32_t kind, IUniformFactory* uniforms) {
    // T and `kind` have to agree, Color with UniformColor and the texture pointer with
    // UniformTexture, since the factory's result is cast to T. The declaration under "DeclRef" is
    // made by BuildShape, not here.
    shared_ptr<IUniformSource<T>> source;
    const TDesC8 ref = Attr(child, "Ref");
    if (!ref.IsEmpty()) {
        shared_ptr<Referenced> object;
        cursor.GetReader().GetReferences().Find(object, ref);
        // A referenced object of another kind becomes a null source. The entry still carries the
        // source type, so it differs from an entry with an empty value.
        source = shared_ptr<IUniformSource<T>>(dynamic_cast<IUniformSource<T>*>(object.get()));
    } else {
        shared_ptr<SharedUniform<T>> made(new SharedUniform<T>());
        const TDesC8 value = Attr(child, "Value");
        // Without a value or a factory the new uniform keeps its default value, but it can still
        // be declared and shared.
        if (!value.IsEmpty() && uniforms) {
            // A value of the wrong kind throws, which ends the load.
            const variant created = uniforms->CreateValue(kind, value);
            made->m_Value = variant_cast<T>(created);
        }
        source = made;
    }
    // The variant holds the base source type and not SharedUniform, because BuildShape asks for
    // exactly that type when it declares the object.
    return variant(source);
}

// Conversions of the point-to-point tracks' texts, with the enclosing
// cursor's conventions; element references go to that cursor.
class SmartAnimatorLoader final : public ISmartAnimatorLoader {
public:
    // Keeps references to both arguments, so the loader must not outlive the cursor it was made
    // for.
    SmartAnimatorLoader(GuiXmlCursor& cursor, IGuiCustomObjectFactory& custom) : m_Cursor(cursor), m_Custom(custom) {}

    // The unnamed member wraps `value` by reference, so the conversion writes straight into the
    // caller's variable.
    void ConvertText(const TDesC8& text, float& value) override { Strategy().Convert(MakeMember("", value), text); }
    void ConvertText(const TDesC8& text, Color& value) override { Strategy().Convert(MakeMember("", value), text); }
    void ConvertText(const TDesC8& text, TVec3<float>& value) override {
        Strategy().Convert(MakeMember("", value), text);
    }
    void ConvertText(const TDesC8& text, TQuat<float>& value) override {
        Strategy().Convert(MakeMember("", value), text);
    }
    // A volume box has no conversion in the strategy used above; it is wrapped as a text-mapped
    // object and read by the custom factory.
    void ConvertText(const TDesC8& text, VolumeBox& value) override {
        TStringMappedObject<VolumeBox> box(value);
        m_Custom.ReadTextObject(text, box);
    }
    // `target` is kept as a plain address until the references are resolved, so the object it lies
    // in has to live and stay in place until then.
    void AddDeferredReference(const TDesC8& id, void* target,
                              ISerializator::Reference::AssignFunction assign) override {
        m_Cursor.DeferReference(id, target, assign);
    }

private:
    // Made anew for each conversion, from the state the cursor has at that moment.
    GuiConvertStrategy Strategy() const { return GuiConvertStrategy(&m_Cursor.GetState()); }

    GuiXmlCursor& m_Cursor;
    IGuiCustomObjectFactory& m_Custom;
};

}  // namespace

// ---- Description records ----

void RectangleDescription::Serialize(ISerializator& serializator) {
    // The name is the one member here with SkipEmpty, in this record and in the rounded
    // rectangle's.
    serializator.Process(MakeMember("Name", Name, kAttribute | MemberFlags::SkipEmpty));
    serializator.Process(MakeMember("Enabled", Enabled, kAttribute));
    serializator.Process(MakeMember("Rect", Rect, kAttribute));
    // An enum is read through the pair of functions given here. GuiXmlCursor may swap the reading
    // one for its mirrored counterpart, depending on the layout flags.
    serializator.Process(MakeEnumMember("Align", Align, &ImageAlignToText, &ImageAlignFromText, kAttribute));
    serializator.Process(MakeMember("Material", Material, kAttribute));
}

void RoundedRectangleDescription::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", Name, kAttribute | MemberFlags::SkipEmpty));
    serializator.Process(MakeMember("Enabled", Enabled, kAttribute));
    serializator.Process(MakeMember("Rect", Rect, kAttribute));
    serializator.Process(MakeMember("Texture", Texture, kAttribute));
    // The attribute is called "Color" while the field is FillColor; scene files depend on the
    // attribute's name.
    serializator.Process(MakeMember("Color", FillColor, kAttribute));
    serializator.Process(MakeMember("Points", Points, kAttribute));
    serializator.Process(MakeMember("Radius", Radius, kAttribute));
    serializator.Process(MakeMember("EdgeWidth", EdgeWidth, kAttribute));
    serializator.Process(MakeMember("Thickness", Thickness, kAttribute));
}

// The kind is not read here: BuildShape sets it from the class name. All three kinds share these
// attributes, although a sphere makes no use of "Length".
void PrimitiveDescription::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Length", Length, kAttribute));
    serializator.Process(MakeMember("Radius", Radius, kAttribute));
    serializator.Process(MakeMember("Segments", Segments, kAttribute));
    serializator.Process(MakeMember("Rings", Rings, kAttribute));
}

void ImaxDescription::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("ScreenSize", ScreenSize, kAttribute));
    serializator.Process(MakeMember("DistanceToPlane", DistanceToPlane, kAttribute));
    serializator.Process(MakeMember("DistanceToScreen", DistanceToScreen, kAttribute));
    serializator.Process(MakeMember("TextureRange", TextureRange, kAttribute));
}

// These members stay texts at this stage. BuildParametrizator can thus tell an attribute that was
// not given from one that was, and converts only the latter.
void ParametrizatorDescription::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("CullFace", CullFace, kAttribute));
    serializator.Process(MakeMember("PrimitiveSize", PrimitiveSize, kAttribute));
    serializator.Process(MakeMember("Viewport", Viewport, kAttribute));
    serializator.Process(MakeMember("Scissor", Scissor, kAttribute));
    serializator.Process(MakeMember("MaterialMode", MaterialMode, kAttribute));
    serializator.Process(MakeMember("SortingOrder", SortingOrder, kAttribute));
}

// ---- Builders ----

shared_ptr<Appearance> BuildRectangle(const RectangleDescription& description, const ShapeServices& services) {
    shared_ptr<Appearance> appearance = NewAppearance(description.Name, description.Enabled);
    shared_ptr<Billboard> billboard(new Billboard());
    // The rectangle becomes a flat box at depth 0: corners (10, 20) and (110, 60) give (10, 20, 0)
    // and (110, 60, 0).
    billboard->m_Box = TBox3D<float>({description.Rect.min.x, description.Rect.min.y, 0.0f},
                                     {description.Rect.max.x, description.Rect.max.y, 0.0f});
    billboard->m_ImageAlign = description.Align;
    appearance->m_Geo = billboard;
    appearance->m_Material = MaterialNamed(services, description.Material);
    // The uniforms belong to the material, so without one the entries are dropped and the
    // appearance has only its geometry.
    if (appearance->m_Material)
        for (const UniformEntry& entry : description.Uniforms)
            appearance->m_Material->SetUniform(entry.Name, entry.Value);
    return appearance;
}

shared_ptr<Appearance> BuildRoundedRectangle(const RoundedRectangleDescription& description,
                                             const ShapeServices& services) {
    shared_ptr<Appearance> appearance = NewAppearance(description.Name, description.Enabled);
    // If no mesh could be made, the appearance is still returned, without geometry but with its
    // material.
    if (shared_ptr<Mesh> mesh = CreateRoundedRect(description.Points, description.Radius, description.Thickness,
                                                  description.EdgeWidth, 0.001f, 0.001f, services.Render)) {
        // The box is taken from "Rect", whose numbers become floats; the mesh itself is created
        // without it.
        mesh->m_Box = TBox3D<float>({float(description.Rect.min.x), float(description.Rect.min.y), 0.0f},
                                    {float(description.Rect.max.x), float(description.Rect.max.y), 0.0f});
        appearance->m_Geo = mesh;
    }
    // The material is fixed for this shape and cannot be chosen in the scene file. The uniform
    // names below have to match that material.
    shared_ptr<Material> material = MaterialNamed(services, "tile_glass.mat");
    appearance->m_Material = material;
    if (!material) return appearance;
    // Radius and edge width go to the mesh and to the material as well, so both have to come from
    // the same record.
    material->SetUniform("Radius", description.Radius);
    // The texture is given as a text and needs the uniform factory to become a value; the other
    // uniforms are set from typed values. With no text or no factory, "sampler" is left as the
    // material has it.
    if (!description.Texture.IsEmpty() && services.Uniforms)
        material->SetUniformValue("sampler", description.Texture, *services.Uniforms);
    material->SetUniform("color", description.FillColor);
    material->SetUniform("EdgeWidth", description.EdgeWidth);
    return appearance;
}

shared_ptr<Appearance> BuildPrimitive(const PrimitiveDescription& description, const ShapeServices& services) {
    const int32_t segments = int32_t(description.Segments);
    const int32_t rings = int32_t(description.Rings);
    shared_ptr<Mesh> mesh;
    switch (description.Kind) {
        case PrimitiveDescription::kCone:
            mesh = CreateCone(segments, description.Length, description.Radius, rings, services.Render);
            break;
        case PrimitiveDescription::kCylinder:
            mesh = CreateCylinder(segments, description.Length, description.Radius, rings, services.Render);
            break;
        case PrimitiveDescription::kSphere:
            mesh = CreateSphere(segments, description.Radius, rings, nullptr, services.Render);
            break;
        default:
            // BuildShape sets one of the three kinds, so this concerns only other callers, who
            // have to expect null.
            return nullptr;
    }
    shared_ptr<Appearance> appearance(new Appearance());
    appearance->m_Geo = mesh;
    return appearance;
}

shared_ptr<Appearance> BuildImax(const ImaxDescription& description, const ShapeServices& services) {
    shared_ptr<Appearance> appearance(new Appearance());
    // The distances come before the screen's size here, unlike in the record, where the size is
    // first.
    appearance->m_Geo =
        CreateCurvedScreen(services.Render, description.DistanceToPlane, description.DistanceToScreen,
                           description.ScreenSize.x, description.ScreenSize.y, description.TextureRange);
    return appearance;
}

// Each text that is not empty adds one parameter, in the order of the tests below and not in that
// of the attributes. With "SortingOrder" and "CullFace" given, the list holds the cull face first
// and the sorting order second; with none given it is empty.
shared_ptr<Parametrizator> BuildParametrizator(const ParametrizatorDescription& description,
                                               const GuiConvertStrategy& strategy) {
    namespace gp = graphic_parameters;
    shared_ptr<Parametrizator> parametrizator(new Parametrizator());
    Parametrizator::Parameters& parameters = parametrizator->m_Parameters;
    if (!description.CullFace.IsEmpty()) {
        shared_ptr<gp::CullFace> face(new gp::CullFace());
        // The face has a text function of its own; the parameters below go through the strategy.
        face->m_Face = CullFaceFromText(description.CullFace);
        parameters.push_back(face);
    }
    if (!description.PrimitiveSize.IsEmpty()) {
        shared_ptr<gp::PrimitiveSize> size(new gp::PrimitiveSize());
        strategy.Convert(MakeMember("PrimitiveSize", size->m_Size), description.PrimitiveSize);
        parameters.push_back(size);
    }
    if (!description.Viewport.IsEmpty()) {
        shared_ptr<gp::Viewport> viewport(new gp::Viewport());
        strategy.Convert(MakeMember("Viewport", viewport->m_Viewport), description.Viewport);
        parameters.push_back(viewport);
    }
    if (!description.Scissor.IsEmpty()) {
        shared_ptr<gp::Scissor> scissor(new gp::Scissor());
        strategy.Convert(MakeMember("Scissor", scissor->m_Scissor), description.Scissor);
        parameters.push_back(scissor);
    }
    if (!description.MaterialMode.IsEmpty()) {
        shared_ptr<gp::MaterialMode> mode(new gp::MaterialMode());
        strategy.Convert(MakeMember("MaterialMode", mode->m_Mode), description.MaterialMode);
        parameters.push_back(mode);
    }
    if (!description.SortingOrder.IsEmpty()) {
        shared_ptr<gp::SortingOrder> order(new gp::SortingOrder());
        strategy.Convert(MakeMember("SortingOrder", order->m_Order), description.SortingOrder);
        parameters.push_back(order);
    }
    return parametrizator;
}

// ---- The loader's part ----

bool GuiXmlLoader::BuildShape(GuiXmlCursor& cursor, const TDesC8& className, ISerializator::ObjectHolder& holder) {
    const ShapeServices services{m_Context.Materials.get(), m_Context.Render, m_Context.Uniforms};
    XMLElement* const element = cursor.GetCurrent();

    if (className == TDesC8("Rectangle")) {
        RectangleDescription description;
        description.Serialize(cursor);
        // Every child element counts as a uniform entry, whatever its tag; only the two shared
        // kinds get a value.
        for (XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
            UniformEntry entry;
            entry.Name = Attr(child, "Name");
            const TDesC8 kind(child->Name());
            if (kind == TDesC8("SharedColor")) {
                entry.Value = SharedUniformEntry<Color>(child, cursor, UniformColor, m_Context.Uniforms);
            } else if (kind == TDesC8("SharedTexture")) {
                entry.Value =
                    SharedUniformEntry<shared_ptr<Texture>>(child, cursor, UniformTexture, m_Context.Uniforms);
            }
            const TDesC8 declRef = Attr(child, "DeclRef");
            // With a "Ref" the object was already declared under another name, so "DeclRef" is
            // ignored then.
            if (!declRef.IsEmpty() && Attr(child, "Ref").IsEmpty()) {
                // A child of another kind declares an empty object.
                shared_ptr<Referenced> object;
                // GetPtr sets the pointer only if the entry holds that type, so at most one branch
                // supplies the object.
                if (shared_ptr<IUniformSource<Color>>* color = nullptr; entry.Value.GetPtr(color))
                    object = *color;
                else if (shared_ptr<IUniformSource<shared_ptr<Texture>>>* texture = nullptr;
                         entry.Value.GetPtr(texture))
                    object = *texture;
                GetReferences().Declare(declRef, object);
            }
            description.Uniforms.push_back(entry);
        }
        holder.Assign(BuildRectangle(description, services));
        return true;
    }
    if (className == TDesC8("RoundedRectangle")) {
        RoundedRectangleDescription description;
        description.Serialize(cursor);
        holder.Assign(BuildRoundedRectangle(description, services));
        return true;
    }
    const bool cone = className == TDesC8("Cone");
    const bool sphere = className == TDesC8("Sphere");
    if (cone || sphere || className == TDesC8("Cylinder")) {
        PrimitiveDescription description;
        description.Kind = cone     ? PrimitiveDescription::kCone
                           : sphere ? PrimitiveDescription::kSphere
                                    : PrimitiveDescription::kCylinder;
        description.Serialize(cursor);
        holder.Assign(BuildPrimitive(description, services));
        return true;
    }
    if (className == TDesC8("IMAX")) {
        ImaxDescription description;
        description.Serialize(cursor);
        holder.Assign(BuildImax(description, services));
        return true;
    }
    if (className == TDesC8("Parametrizator")) {
        ParametrizatorDescription description;
        description.Serialize(cursor);
        // Kept in a variable of its own, because it is still needed after the holder has received
        // it.
        shared_ptr<Parametrizator> parametrizator =
            BuildParametrizator(description, GuiConvertStrategy(&cursor.GetState()));
        holder.Assign(parametrizator);
        // Then read like any parametrizator: name, parameters, children.
        parametrizator->Serialize(cursor);
        return true;
    }
    if (className == TDesC8("SmartAnimator")) {
        IObjectsFactory* inner = m_Context.Factory;
        // Declared before the cursor that uses it, so that it outlives that cursor.
        SmartAnimatorObjectsFactory factory(inner);
        // A second cursor on the same element, so the special factory serves only this description
        // and the enclosing cursor keeps its own.
        GuiXmlCursor reading(cursor.GetReader(), element, cursor.GetState(), *this);
        reading.UseFactory(factory);
        SmartAnimatorDescription description;
        description.Serialize(reading);
        reading.AppendReferences(cursor);
        // Works on the enclosing cursor, not on `reading`, whose references have already been
        // passed on. What the builder defers thus goes directly to the list that remains.
        SmartAnimatorLoader loader(cursor, *this);
        holder.Assign(BuildSmartAnimator(description, loader));
        return true;
    }
    return false;
}

}  // namespace mirel::tm
