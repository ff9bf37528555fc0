/*
 * Writes a text value into one member of an object, which is found by a path while the object
 * walks through its own members. The ConfigurationApplier handlers convert the context's text
 * according to the kind of member they meet, MemberApplier reads child items from a cursor into an
 * array, and ObjectSelector picks up the object held at the path. The appliers report to one
 * context through m_Context, and m_Found keeps later members from being handled after a match.
 * ModifyVariable and ModifyVariableWeak run the whole sequence: build a context, apply, then log a
 * warning when nothing matched.
 */
#include "Engine/Templates/MemberAppliers.h"

#include "Core/Logger.h"
#include "DataProvider/DataSource.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/Material.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/EnumTexts.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/UniformSource.h"

namespace mirel::tm {
namespace {

// Member flag: array items read by a tm::MemberApplier go in front.
constexpr uint32_t kPrependItems = 0x100;

// The colour conversion of a scene file; false for a '$' name without a colour.
bool ReadColor(ConfigurationApplierContext& context, Color& color) {
    const TDesC8& text = context.Value;
    // A text such as "$accent" is looked up in the data source with its '$' still in front.
    // Without a data source this fails like an unknown name, and the caller chooses the fallback.
    if (!text.IsEmpty() && text[0] == '$') {
        DataSource* chain = context.Conversion.Sources.get();
        return chain && chain->GetColor(text, color);
    }
    GuiConvertStrategy(&context.Conversion).Convert(MakeMember("", color), text);
    return true;
}

// After a failed colour conversion: the shared colour source of that name, else FEFF00FF.
void ReplaceByColorSource(variant& value, ConfigurationApplierContext& context) {
    using ColorSource = IUniformSource<Color>;
    // The object stays null without a data source. The cast of a null or differently typed object
    // also gives null, so both cases end at the fixed colour.
    shared_ptr<Referenced> object;
    if (DataSource* chain = context.Conversion.Sources.get())
        object = chain->GetObject(context.Value, context.Conversion.Services, TypeOf<shared_ptr<ColorSource>>());
    if (auto* source = dynamic_cast<ColorSource*>(object.get()))
        value = share(source);
    else
        value = Color(0xFEFF00FFu);
}

// The uniform factory's texture for the text; null when it makes none.
shared_ptr<Texture> ReadTexture(ConfigurationApplierContext& context) {
    IUniformFactory* factory = context.UniformFactory();
    if (!factory) return nullptr;
    variant made = factory->CreateValue(UniformTexture, context.Value);
    shared_ptr<Texture>* texture = nullptr;
    // GetPtr fails when the factory gave no value or one of another type, and that counts as no
    // texture.
    return made.GetPtr(texture) ? *texture : nullptr;
}

template <class T>
void ReadNew(variant& value, const T& current, ConfigurationApplierContext& context) {
    // Starts from the current value, so a component that the conversion does not write keeps its
    // old number.
    T read = current;
    GuiConvertStrategy(&context.Conversion).Convert(MakeMember("", read), context.Value);
    value = read;  // a new block: sharers of the old one keep their value
}

}  // namespace

ConfigurationApplierContext::ConfigurationApplierContext(const TDesC8& value, IServiceProvider* services,
                                                         const weak_ptr<DataSource>& sources)
    : Value(value), Conversion(services, sources) {}

// The service is searched for at most once per context. The asked flag is set even when nothing
// was found, so a missing cache is not searched for again on each member.
IMaterialCache* ConfigurationApplierContext::Materials() {
    if (!m_MaterialsAsked && Conversion.Services)
        m_Materials = FindService<IMaterialCache>(Conversion.Services);
    m_MaterialsAsked = true;
    return m_Materials;
}

// Follows the same ask-once rule as Materials(), null result included; the texture and uniform
// paths both go through here.
IUniformFactory* ConfigurationApplierContext::UniformFactory() {
    if (!m_UniformFactoryAsked && Conversion.Services)
        m_UniformFactory = FindService<IUniformFactory>(Conversion.Services);
    m_UniformFactoryAsked = true;
    return m_UniformFactory;
}

ConfigurationApplier::~ConfigurationApplier() = default;

// An enum member without a text reader is passed over with m_Found unset, so the entry points
// still report the path as not found.
void ConfigurationApplier::Process(const Member<EnumValue>& member) {
    if (m_Found || member.name != m_Current || !member.fromText) return;
    EnumReader reader = member.fromText;
    // Bit 0 of the layout flags swaps in the mirrored reader. Readers that have no mirrored
    // partner stay as they are.
    if ((m_Context->Conversion.LayoutFlags & 1) != 0)
        if (EnumReader mirrored = MirroredEnumReader(reader)) reader = mirrored;
    *member.value = EnumValue(reader(m_Context->Value));
    m_Found = true;
}

void ConfigurationApplier::Process(const Member<Functor>& member) {
    if (m_Found || member.name != m_Current) return;
    *member.value = ResolveFunctorReference(m_Context->Value, m_Context->Conversion.Sources);
    m_Found = true;
}

void ConfigurationApplier::Process(const Member<variant>& member) {
    if (m_Found || member.name != m_Current) return;
    SetVariant(*member.value, *m_Context);
    m_Found = true;
}

void ConfigurationApplier::ProcessReference(const Member<>& member, Reference& reference) {
    // Resolved by the caller, if at all: the walk goes on.
    if (m_Found || member.name != m_Current) return;
    // The text is copied into the record together with the target and the assign callback, so the
    // assignment can be made after this walk has ended.
    m_Context->References.push_back({CStringA(m_Context->Value), reference.target, reference.assign});
}

// Handles material types only. For other types, or without a material cache, m_Found stays unset;
// otherwise whatever the cache returns is assigned, null included, and counts as a match.
void ConfigurationApplier::ProcessSharedValue(const Member<>&, ISerializator::ObjectHolder& holder) {
    if (!tm_private::IsMaterialType(holder.baseType)) return;
    IMaterialCache* cache = m_Context->Materials();
    if (!cache) return;
    holder.Assign(cache->GetMaterial(m_Context->Value));
    m_Found = true;
}

// Treats the rest of the path as a uniform name, so "Material:color" addresses the uniform
// "color". There are three cases: a uniform with a value keeps its type and is converted in place,
// one that exists but is empty is set through the factory, and an unknown one is added.
void ConfigurationApplier::ProcessUniform(Referenced& object, const char*, int) {
    auto* material = dynamic_cast<Material*>(&object);
    if (!material) return;
    const TDesC8 name = Rest();
    if (name.IsEmpty()) return;  // "Material:" names no uniform
    // Set before the cases below, so a named uniform counts as found even when no factory is there
    // to fill an empty one.
    m_Found = true;
    if (variant* value = material->FindUniformValue(name); value && !value->IsEmpty()) {
        SetVariant(*value, *m_Context);
        return;
    }
    IUniformFactory* factory = m_Context->UniformFactory();
    // Reaching this with a match means that the uniform exists but holds no value, so there is no
    // stored type for SetVariant to follow.
    if (material->FindUniformValue(name)) {
        if (factory) material->SetUniformValue(name, m_Context->Value, *factory);
        return;
    }
    // A new uniform of no declared kind: the factory's value, else the text,
    // which the material reads once its core declares the kind.
    variant made = factory ? factory->CreateValue(UniformUnknown, m_Context->Value) : variant();
    if (made.IsEmpty()) made = CStringA(m_Context->Value);
    material->SetUniform(name, made);
}

void ConfigurationApplier::ProcessObjectValue(IStringMappedObject& holder) {
    // The material cache is looked up only when the holder contains a Material; other types get
    // null.
    IMaterialCache* materials = holder.GetType() == TypeOf<Material>() ? m_Context->Materials() : nullptr;
    ReadTextObject(m_Context->Value, holder, m_Context->Conversion.Services, m_Context->Conversion.Sources, materials);
    m_Found = true;
}

// The type already stored in the variant picks the conversion. Numbers, vectors and textures keep
// their type, while a colour may turn into a shared colour source and a colour source into a plain
// colour. An empty variant, or one of a type not listed, is left unchanged.
void ConfigurationApplier::SetVariant(variant& value, ConfigurationApplierContext& context) {
    using ColorSource = IUniformSource<Color>;
    using TextureSource = IUniformSource<shared_ptr<Texture>>;
    if (int32_t* i = nullptr; value.GetPtr(i)) {
        ReadNew(value, *i, context);
    } else if (float* f = nullptr; value.GetPtr(f)) {
        ReadNew(value, *f, context);
    } else if (TVec2<float>* v2 = nullptr; value.GetPtr(v2)) {
        ReadNew(value, *v2, context);
    } else if (TVec3<float>* v3 = nullptr; value.GetPtr(v3)) {
        ReadNew(value, *v3, context);
    } else if (TVec4<float>* v4 = nullptr; value.GetPtr(v4)) {
        TVec4<float> read = *v4;
        // Four-component vectors go through the default XML strategy, which gets only the text, so
        // the context's services and data sources play no part here.
        private_xml_reader::DefaultConvertStrategy().Convert(MakeMember("", read), context.Value);
        value = read;
    } else if (Color* color = nullptr; value.GetPtr(color)) {
        Color read = *color;
        if (ReadColor(context, read))
            value = read;
        else
            ReplaceByColorSource(value, context);
    } else if (shared_ptr<ColorSource>* source = nullptr; value.GetPtr(source)) {
        // The pointer leads to the colour inside the source. It is null when the variant holds a
        // null source or the source exposes no storage.
        Color* kept = *source ? (*source)->GetValuePointer() : nullptr;
        Color read = kept ? *kept : Color();
        // A failed '$' lookup replaces the whole source, a successful read is written into the
        // source when it has storage, and otherwise the variant itself becomes a plain colour.
        if (!ReadColor(context, read))
            ReplaceByColorSource(value, context);
        else if (kept)
            *kept = read;  // every user of the source sees it
        else
            value = read;
    } else if (shared_ptr<Texture>* texture = nullptr; value.GetPtr(texture)) {
        // A texture that cannot be made leaves the old one in place.
        if (shared_ptr<Texture> read = ReadTexture(context)) value = read;
    } else if (shared_ptr<TextureSource>* textureSource = nullptr; value.GetPtr(textureSource)) {
        // Writes only through the source's own storage, so the variant goes on holding the same
        // source. A failed read or a source without storage changes nothing.
        shared_ptr<Texture>* kept = *textureSource ? (*textureSource)->GetValuePointer() : nullptr;
        if (shared_ptr<Texture> read = ReadTexture(context); read && kept) *kept = read;
    }
}

MemberApplier::~MemberApplier() = default;

// Only marks the match and ends the search; the member keeps its value, because this applier fills
// arrays.
void MemberApplier::Process(const Member<EnumValue>& member) {
    if (!m_Found && member.name == m_Current) m_Found = true;
}

void MemberApplier::Process(const Member<Functor>& member) {
    if (!m_Found && member.name == m_Current) m_Found = true;
}

void MemberApplier::Process(const Member<variant>& member) {
    if (!m_Found && member.name == m_Current) m_Found = true;
}

void MemberApplier::ProcessArray(const Member<>& member, IContainerIO& container) {
    if (m_Found) return;
    // A named array is compared with m_Path, where the other handlers use m_Current. An unnamed
    // array matches only when the path is empty too and its items have one of the four types
    // below.
    bool named = !member.name.IsEmpty() && member.name == m_Path;
    if (member.name.IsEmpty() && m_Path.IsEmpty()) {
        const TypeDesc* items = container.GetItemType();
        // Object lists name their items by the class or by the shared pointer.
        named = items == TypeOf<shared_ptr<scripts::Configuration>>() ||
                items == TypeOf<shared_ptr<IAnimatedVariable>>() || items == TypeOf<scripts::Configuration>() ||
                items == TypeOf<IAnimatedVariable>();
    }
    if (!named) {
        // An array that is not the target itself may still lie on the way to it, so the base
        // selector takes over.
        MemberSelector::ProcessArray(member, container);
        return;
    }
    // Flag bit 0x100 on the member puts the new items in front of the existing ones. Without a
    // cursor nothing is read, but the array still counts as found.
    if (m_Context->Cursor) m_Context->Cursor->ReadChildItems(member, container, (member.flags & kPrependItems) != 0);
    m_Found = true;
}

ObjectSelector::~ObjectSelector() = default;

// An enum holds no object to select, so the match is recorded and the context's Object stays as it
// was; the functor and variant handlers do the same.
void ObjectSelector::Process(const Member<EnumValue>& member) {
    if (!m_Found && member.name == m_Current) m_Found = true;
}

void ObjectSelector::Process(const Member<Functor>& member) {
    if (!m_Found && member.name == m_Current) m_Found = true;
}

void ObjectSelector::Process(const Member<variant>& member) {
    if (!m_Found && member.name == m_Current) m_Found = true;
}

// Takes the held object as it is, so a null holder still counts as found and leaves Object null.
void ObjectSelector::ProcessSharedValue(const Member<>&, ISerializator::ObjectHolder& holder) {
    m_Context->Object = holder.object;
    m_Found = true;
}

void ObjectSelector::ProcessObjectValue(IStringMappedObject& holder) {
    holder.Get(m_Context->Object);
    m_Found = true;
}

// Context and applier live only for this call. The applier keeps a pointer to the context, which
// must therefore be declared first, and references gathered during the walk are dropped on return.
void ModifyVariable(ISerializable& target, const TDesC8& path, const TDesC8& value, IServiceProvider* services,
                    const weak_ptr<DataSource>& sources) {
    ConfigurationApplierContext context(value, services, sources);
    ConfigurationApplier applier(path, &context);
    applier.Apply(target);
    if (!applier.IsFound()) TMLOG(LogWarning, "ModifyVariable failed, member '", path, "' not found, value is: ", value);
}

// Differs from ModifyVariable in two ways: the data source comes from the services instead of the
// caller, and references met on the walk are handed to the cursor.
void ModifyVariableWeak(GuiXmlCursor& cursor, ISerializable& target, const TDesC8& path, const TDesC8& value,
                        IServiceProvider* services) {
    DataSource* source = FindService<DataSource>(services);
    ConfigurationApplierContext context(value, services, weak_ptr<DataSource>(source));
    ConfigurationApplier applier(path, &context);
    applier.Apply(target);
    // Done before the not-found test, so gathered references reach the cursor whether or not
    // another member matched. The local context dies on return, so this is the last chance to pass
    // them on.
    for (const ConfigurationApplierContext::DeferredReference& reference : context.References)
        cursor.DeferReference(reference.id, reference.target, reference.assign);
    if (!applier.IsFound())
        TMLOG(LogWarning, "ModifyVariableWeak failed, member '", path, "' not found, value is: ", value);
}

}  // namespace mirel::tm
