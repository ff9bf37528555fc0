/*
 * Walks the members of an object to reach one of them, then either fills it from a text or records
 * its address for an animation track. A text starting with '?' is an expression for the
 * calculator; other text is a path or name looked up in the item and, for providers and functors,
 * in the parent too. MemberInitializer writes the result in the type the member already has, while
 * TrackGenerator leaves the kind and address in its context. In both, m_Found marks the member as
 * handled, and the named handlers do nothing once it is set.
 */
#include "Engine/Templates/GeneratorWalkers.h"

#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ProviderPath.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/ValueConversions.h"
#include "Engine/Scene/GuiScene.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/Texture.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Volume.h"

namespace mirel::tm {
namespace {

using tm_private::HeldValue;

// The empty check must come first, because text[0] is read only when there is a character to read.
bool IsExpression(const TDesC8& text) { return !text.IsEmpty() && text[0] == '?'; }

// Mid(1) drops the leading '?', so "?a+b" is calculated as "a+b". Call it only after IsExpression
// has accepted the text.
variant Evaluate(const MemberInitializerContext& context) {
    return Calculate(context.Calculator, weak_ptr<DataSource>(static_cast<DataSource*>(context.Item.get())),
                     context.Value.Mid(1));
}

// The item, when there is one, answers the path lookups.
DataSource* ItemSource(const MemberInitializerContext& context) { return context.Item.get(); }

// The value of type T an expression gave, else T with every field zero.
template <class T>
T HeldOrZero(const variant& result) {
    if (const T* held = HeldValue<T>(result)) return *held;
    return T{};
}

// The matrix fields are cleared one by one, so the result is all zeros whatever the default
// constructor puts there, and not an identity matrix.
template <>
TMatrix4<float> HeldOrZero(const variant& result) {
    if (const auto* held = HeldValue<TMatrix4<float>>(result)) return *held;
    TMatrix4<float> zero;
    for (float& field : zero.m) field = 0.0f;
    return zero;
}

// The provider a text resolves to, the item first, then the parent.
shared_ptr<SceneDataProvider> ResolveProvider(const TDesC8& path, MemberInitializerContext& context) {
    ProviderPathContext paths{context.Item, context.Parent, context.Calculator};
    shared_ptr<SceneDataProvider> provider;
    return ResolveDataProvider(path, provider, paths);
}

// The provider an expression or a path gives; null for anything else.
shared_ptr<SceneDataProvider> ProviderFor(MemberInitializerContext& context) {
    if (!IsExpression(context.Value)) return ResolveProvider(context.Value, context);
    const variant result = Evaluate(context);
    // The string goes straight to path resolution and is not evaluated again, even if it starts
    // with '?'.
    if (const auto* text = HeldValue<CStringA>(result)) return ResolveProvider(*text, context);
    if (SceneDataProvider* held = tm_private::HeldProvider(result)) return share(held);
    return nullptr;
}

}  // namespace

// ---- texture initializers ----

ITextureInitializer::~ITextureInitializer() = default;

CacheTextureInitializer::CacheTextureInitializer(shared_ptr<ITextureCache> cache) : m_Cache(std::move(cache)) {}

CacheTextureInitializer::~CacheTextureInitializer() = default;

shared_ptr<Texture> CacheTextureInitializer::MakeTexture(const TDesC8& name) {
    // Without a cache the result is a null texture, not an error.
    return m_Cache ? m_Cache->GetTexture(name) : nullptr;
}

// ---- MemberInitializer ----

MemberInitializer::~MemberInitializer() = default;

// As in the other overloads, true means the member was handled, not that a value was found: with
// no item and no expression, the value stays as it was.
bool MemberInitializer::SetValue(float& value) {
    if (IsExpression(m_Context->Value))
        value = tm_private::VariantToRealParsed(Evaluate(*m_Context));
    else if (DataSource* item = ItemSource(*m_Context))
        item->FindReal(m_Context->Value, value);
    return true;
}

bool MemberInitializer::SetValue(int32_t& value) {
    // The result passes through 64 bits and is then cut to 32, so 4294967295 ends up as -1.
    if (IsExpression(m_Context->Value))
        value = int32_t(tm_private::VariantToInt64(Evaluate(*m_Context)));
    else if (DataSource* item = ItemSource(*m_Context))
        item->FindInt(m_Context->Value, value);
    return true;
}

bool MemberInitializer::SetValue(Color& value) {
    // The integer's bits are taken as the packed colour, so -1 becomes 0xFFFFFFFF.
    if (IsExpression(m_Context->Value))
        value = Color(uint32_t(tm_private::VariantToInt(Evaluate(*m_Context))));
    else if (DataSource* item = ItemSource(*m_Context))
        item->FindColor(m_Context->Value, value);
    return true;
}

bool MemberInitializer::SetValue(CString& value) {
    if (IsExpression(m_Context->Value))
        value = tm_private::VariantToCString(Evaluate(*m_Context));
    else if (DataSource* item = ItemSource(*m_Context))
        item->FindString(m_Context->Value, value);
    return true;
}

bool MemberInitializer::SetValue(CStringA& value) {
    if (IsExpression(m_Context->Value))
        value = Evaluate(*m_Context).ToCStringA();
    else if (DataSource* item = ItemSource(*m_Context))
        item->FindStringId(m_Context->Value, value);
    return true;
}

// For the vector, matrix and rectangle overloads, an expression must give exactly the member's
// type. Any other result is not converted but replaces the value with zeros.
bool MemberInitializer::SetValue(TVec2<float>& value) {
    if (IsExpression(m_Context->Value))
        value = HeldOrZero<TVec2<float>>(Evaluate(*m_Context));
    else if (DataSource* item = ItemSource(*m_Context))
        item->FindVec2(m_Context->Value, value);
    return true;
}

bool MemberInitializer::SetValue(TVec3<float>& value) {
    if (IsExpression(m_Context->Value))
        value = HeldOrZero<TVec3<float>>(Evaluate(*m_Context));
    else if (DataSource* item = ItemSource(*m_Context))
        item->FindVec3(m_Context->Value, value);
    return true;
}

bool MemberInitializer::SetValue(TMatrix4<float>& value) {
    if (IsExpression(m_Context->Value))
        value = HeldOrZero<TMatrix4<float>>(Evaluate(*m_Context));
    else if (DataSource* item = ItemSource(*m_Context))
        item->FindMatrix(m_Context->Value, value);
    return true;
}

bool MemberInitializer::SetValue(TBox2D<int32_t>& value) {
    if (IsExpression(m_Context->Value))
        value = HeldOrZero<TBox2D<int32_t>>(Evaluate(*m_Context));
    else if (DataSource* item = ItemSource(*m_Context))
        item->FindRect(m_Context->Value, value);
    return true;
}

void MemberInitializer::Process(const Member<Functor>& member) {
    if (m_Found || member.name != m_Current) return;
    MemberInitializerContext& context = *m_Context;
    // The chain joins the item and the parent into one source. It is a local, so the weak pointer
    // to it can be used only until this method returns.
    PairDataSources chain(weak_ptr<DataSource>(static_cast<DataSource*>(context.Item.get())), context.Parent);
    const weak_ptr<DataSource> sources(static_cast<DataSource*>(&chain));
    // An expression gives a functor's name, which is looked up directly in the chain; a plain text
    // is parsed as a functor reference against the same sources.
    if (IsExpression(context.Value)) {
        const CStringA name = Evaluate(context).ToCStringA();
        *member.value = chain.FindFunctor(name);
    } else {
        *member.value = ResolveFunctorReference(context.Value, sources);
    }
    m_Found = true;
}

void MemberInitializer::Process(const Member<variant>& member) {
    if (m_Found || member.name != m_Current) return;
    SetVariant(*member.value);
    m_Found = true;
}

void MemberInitializer::ProcessArray(const Member<>& member, IContainerIO& container) {
    if (m_Found) return;
    const TypeDesc* items = container.GetItemType();
    // The array may hold providers directly or by shared pointer; both are accepted.
    const bool providers =
        items == TypeOf<SceneDataProvider>() || items == TypeOf<shared_ptr<SceneDataProvider>>();
    // The match here is against m_Path, not m_Current. The empty check keeps an unnamed array from
    // matching an empty m_Path. Arrays that don't qualify go to the base class, which carries on
    // the walk.
    if (!providers || member.name.IsEmpty() || member.name != m_Path) {
        MemberSelector::ProcessArray(member, container);
        return;
    }
    // A provider that can't be resolved adds nothing to the array, yet the member still counts as
    // found.
    if (shared_ptr<SceneDataProvider> provider = ProviderFor(*m_Context)) container.AddObject(provider);
    m_Found = true;
}

// A holder of another base type is left untouched but still ends the search.
void MemberInitializer::ProcessSharedValue(const Member<>&, ISerializator::ObjectHolder& holder) {
    if (holder.baseType == TypeOf<SceneDataProvider>()) {
        if (shared_ptr<SceneDataProvider> provider = ProviderFor(*m_Context)) holder.Assign(provider);
    }
    m_Found = true;
}

void MemberInitializer::ProcessObjectValue(IStringMappedObject& holder) {
    // Returning before m_Found is set leaves objects of other types unhandled, so the walk can go
    // on into them.
    if (holder.GetType() != TypeOf<VolumeBox>()) return;
    auto* box = static_cast<VolumeBox*>(holder.GetValueAddress());
    // Only an expression changes the box; a result that isn't a VolumeBox sets it to zeros.
    if (box && IsExpression(m_Context->Value)) *box = HeldOrZero<VolumeBox>(Evaluate(*m_Context));
    m_Found = true;
}

void MemberInitializer::ProcessUniformValue(const variant& value) {
    // The copy shares the uniform's block: setting through it changes the material.
    variant shared = value;
    SetVariant(shared);
}

// The type the variant already holds picks the branch, and the new value is written through a
// pointer into its storage, so the type never changes. A variant holding a type not listed here is
// left as it is.
void MemberInitializer::SetVariant(variant& value) {
    MemberInitializerContext& context = *m_Context;
    if (shared_ptr<Texture>* texture = nullptr; value.GetPtr(texture)) {
        // Without a texture initializer the member keeps its present texture.
        if (!context.Textures) return;
        CStringA name;
        // A plain text is a key into the item, not the texture's name: the item must supply a
        // string under that key, otherwise the texture stays unchanged.
        if (IsExpression(context.Value))
            name = Evaluate(context).ToCStringA();
        else if (DataSource* item = ItemSource(context); !item || !item->FindStringId(context.Value, name))
            return;
        *texture = context.Textures->MakeTexture(name);
    } else if (Color* color = nullptr; value.GetPtr(color)) {
        SetValue(*color);
    } else if (float* real = nullptr; value.GetPtr(real)) {
        SetValue(*real);
    } else if (TVec2<float>* v2 = nullptr; value.GetPtr(v2)) {
        SetValue(*v2);
    } else if (TVec3<float>* v3 = nullptr; value.GetPtr(v3)) {
        SetValue(*v3);
    } else if (TMatrix4<float>* matrix = nullptr; value.GetPtr(matrix)) {
        SetValue(*matrix);
    }
}

// ---- TrackGenerator ----

TrackGenerator::~TrackGenerator() = default;

// The address is raw and owns nothing, so whatever it points into must outlive its use by the
// track.
void TrackGenerator::Select(TrackGeneratorContext::Kind kind, void* address) {
    m_Context->Selected = kind;
    m_Context->Address = address;
    m_Found = true;
}

void TrackGenerator::SelectHeld(const variant& value) {
    // The value is copied into the context before its address is taken, so the pointer comes from
    // a variant the context keeps and not from the caller's argument. Replacing Held later can
    // leave that address stale.
    m_Context->Held = value;
    variant& held = m_Context->Held;
    if (float* real = nullptr; held.GetPtr(real)) {
        Select(TrackGeneratorContext::Kind::Float, real);
    } else if (Color* color = nullptr; held.GetPtr(color)) {
        Select(TrackGeneratorContext::Kind::Color, color);
    } else {
        // Held is emptied, while Selected and Address keep whatever they had before.
        held = variant();
        m_Found = true;  // selected, but no track for this type
    }
}

void TrackGenerator::Process(const Member<variant>& member) {
    if (m_Found || member.name != m_Current) return;
    SelectHeld(*member.value);
}

void TrackGenerator::ProcessObjectValue(IStringMappedObject& holder) {
    if (holder.GetType() != TypeOf<VolumeBox>()) return;
    // The box is selected in place, with nothing copied into Held. A null address selects nothing
    // and leaves m_Found unset.
    if (void* box = holder.GetValueAddress()) Select(TrackGeneratorContext::Kind::VolumeBox, box);
}

// Copying a uniform's variant shares its block, so the address selected through Held reaches the
// material's own value.
void TrackGenerator::ProcessUniformValue(const variant& value) { SelectHeld(value); }

}  // namespace mirel::tm
