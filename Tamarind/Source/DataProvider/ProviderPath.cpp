/*
 * Builds a provider from a text path. The part before the first ':' is either a keyword, which
 * creates a composite provider from the remaining arguments, or the start of a plain name looked
 * up in the context. Arguments that are paths themselves are resolved by recursion, and
 * parentheses keep their inner ':' from being taken as a separator. An argument that resolves to
 * nothing usually becomes a null part of the composite instead of failing the whole path.
 */
#include "DataProvider/ProviderPath.h"

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/MixProviders.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/StockProviders.h"

#include <tuple>
#include <utility>
#include <vector>

namespace mirel::tm {

namespace {

using ProviderPtr = shared_ptr<SceneDataProvider>;

// A part of two or more bytes wrapped in '(' and ')' loses that one pair.
TDesC8 Unwrap(const TDesC8& view) noexcept {
    const int32_t n = view.Length();
    if (n >= 2 && view[0] == '(' && view[n - 1] == ')') return view.Mid(1, n - 2);
    return view;
}

// Cuts the next argument off the front of `rest`; the last argument takes
// everything that remains.
TDesC8 NextArgument(TDesC8& rest) noexcept {
    const SplitResult parts = Split(rest, ':');
    // Changes the caller's text: "a:b:c" returns "a" and leaves "b:c". Two cuts must therefore not
    // stand in one call's argument list, where the order of evaluation is not fixed.
    rest = parts.tail;
    return parts.head;
}

// Numbers are read by their leading digits; other text counts 0.
uint32_t NextNumber(TDesC8& rest) noexcept { return uint32_t(ParseInt(NextArgument(rest))); }

// Holds the context by reference for the length of one ResolveDataProvider call. The depth is
// passed by value, so it measures nesting, and arguments side by side do not add up.
class Resolver {
public:
    explicit Resolver(ProviderPathContext& context) noexcept : m_Context(context) {}

    ProviderPtr Resolve(const TDesC8& path, int32_t depth);

private:
    ProviderPtr Plain(const TDesC8& path);
    // Every token of `rest`, resolved; null results are left out.
    std::vector<ProviderPtr> ResolveTokens(const TDesC8& rest, int32_t depth);
    // "(name:path)": the name and the resolved provider; an empty argument gives neither.
    std::pair<TDesC8, ProviderPtr> Named(const TDesC8& argument, int32_t depth);

    ProviderPathContext& m_Context;
};

ProviderPtr Resolver::Plain(const TDesC8& path) {
    // The current provider is asked first; the parent serves as fallback when there is none or it
    // does not know the path.
    if (m_Context.current)
        if (ProviderPtr found = m_Context.current->FindItem(path)) return found;
    if (DataSource* parent = m_Context.parent.get()) return parent->FindItem(path);
    return nullptr;
}

std::vector<ProviderPtr> Resolver::ResolveTokens(const TDesC8& rest, int32_t depth) {
    // As nulls are left out, later providers move up: three tokens with the second unresolved give
    // two providers.
    std::vector<ProviderPtr> providers;
    Tokenizer tokens(rest, ':');
    while (tokens.Next())
        if (ProviderPtr provider = Resolve(tokens.Token(), depth)) providers.push_back(std::move(provider));
    return providers;
}

std::pair<TDesC8, ProviderPtr> Resolver::Named(const TDesC8& argument, int32_t depth) {
    if (argument.IsEmpty()) return {TDesC8(), nullptr};
    // "(Left:current)" gives the name "Left" and the provider for "current".
    const SplitResult parts = Split(Unwrap(argument), ':');
    return {parts.head, Resolve(parts.tail, depth)};
}

ProviderPtr Resolver::Resolve(const TDesC8& text, int32_t depth) {
    using namespace data_provider;

    // Bounds the recursion on deeply nested text. Beyond the limit just the innermost argument
    // becomes null; the composites around it are still built.
    if (++depth > kMaxProviderPathDepth) {
        TMLOG(LogError, "ResolveDataProvider: path nested too deeply: ", text);
        return nullptr;
    }
    const TDesC8 path = Unwrap(text);
    const SplitResult parts = Split(path, ':');
    const TDesC8 head = parts.head;
    TDesC8 rest = parts.tail;

    if (head == TDesC8("current")) {
        if (m_Context.current) {
            // "current:Title" takes the element that the current provider gives for the empty
            // name, then looks up "Title" in it.
            ProviderPtr element = m_Context.current->GetItem(TDesC8());
            if (element && !rest.IsEmpty()) return element->FindItem(rest);
            return element;
        }
        // Passes the whole path, keyword included, so the parent can answer "current" by itself.
        return Plain(path);
    }
    if (head == TDesC8("current_root")) {
        // Starts from the current provider itself, where "current" starts from its element.
        if (m_Context.current) return rest.IsEmpty() ? m_Context.current : m_Context.current->FindItem(rest);
        return Plain(path);
    }
    if (head == TDesC8("Interval")) {
        // "Interval:(current_root:List):10:5" gives the source "current_root:List", first 10 and
        // length 5. The cuts are separate statements because each one advances `rest`.
        ProviderPtr source = Resolve(NextArgument(rest), depth);
        const uint32_t first = NextNumber(rest);
        const uint32_t length = uint32_t(ParseInt(rest));
        return ProviderPtr(new RangeDataProvider(std::move(source), first, length));
    }
    if (head == TDesC8("Join")) return ProviderPtr(new JoinerDataProvider(ResolveTokens(rest, depth)));
    if (head == TDesC8("ElementsArray")) {
        shared_ptr<ElementsArray> array = ElementsArray::Create();
        array->m_Elements = ResolveTokens(rest, depth);
        return array;
    }
    if (head == TDesC8("ElementsArrayFromIterator")) {
        shared_ptr<ElementsArray> array = ElementsArray::Create();
        // The providers can be used without a null test since ResolveTokens drops nulls. Those
        // that give no list are skipped.
        for (const ProviderPtr& provider : ResolveTokens(rest, depth))
            if (shared_ptr<SceneDataIterator> items = provider->GetItemsIterator(TDesC8()))
                array->AddFromIterator(std::move(items));
        return array;
    }
    if (head == TDesC8("PairProvider")) {
        auto [firstName, first] = Named(NextArgument(rest), depth);
        // The last argument is whatever remains, so it is not cut again.
        auto [secondName, second] = Named(rest, depth);
        return ProviderPtr(new PairProvider(firstName, secondName, std::move(first), std::move(second)));
    }
    if (head == TDesC8("TripleProvider")) {
        shared_ptr<TripleProvider> triple(new TripleProvider());
        // The three lines must keep this order, as each cut moves `rest` to the next argument.
        std::tie(triple->m_FirstName, triple->m_First) = Named(NextArgument(rest), depth);
        std::tie(triple->m_SecondName, triple->m_Second) = Named(NextArgument(rest), depth);
        std::tie(triple->m_ThirdName, triple->m_Third) = Named(rest, depth);
        return triple;
    }
    if (head == TDesC8("Absolute")) {
        const TDesC8 name = NextArgument(rest);
        // The remainder is literal data, not a path, so it is not resolved.
        return AbsoluteDataProvider::CreateFromText(name, rest);
    }
    if (head == TDesC8("Proxy")) {
        ProviderPtr target = Resolve(NextArgument(rest), depth);
        // What follows the target is handed over as plain text, not resolved as a path.
        return ProviderPtr(new ProxyProviderWithType<ProviderPtr>(std::move(target), rest));
    }
    if (head == TDesC8("DeleteFuture")) return ProviderPtr(new EmptyEventDataProvider<ProviderPtr>(Resolve(rest, depth)));
    if (head == TDesC8("MixSelection")) {
        shared_ptr<MixSelection> selection(new MixSelection(m_Context.calculator));
        // The index comes first in the text and the source path takes the rest:
        // "MixSelection:2:current_root" stores 2.
        selection->m_SelectedItem = ParseInt(NextArgument(rest));
        selection->m_Source = Resolve(rest, depth);
        return selection;
    }
    if (head == TDesC8("RangeDivisibleByProvider")) {
        ProviderPtr source = Resolve(NextArgument(rest), depth);
        const uint32_t divisor = NextNumber(rest);
        const uint32_t spacing = uint32_t(ParseInt(rest));
        return ProviderPtr(new RangeDivisibleByProvider(std::move(source), divisor, spacing));
    }
    if (head == TDesC8("IteratorMix")) {
        // The text names the mixer before the source, while the constructor takes them the other
        // way round. The empty forced type lets each item keep its own type.
        ProviderPtr mixer = Resolve(NextArgument(rest), depth);
        ProviderPtr source = Resolve(rest, depth);
        return ProviderPtr(new IteratorMixDataProvider(std::move(source), std::move(mixer), TDesC8()));
    }
    if (head == TDesC8("MixProvider")) {
        // Cut off before anything is resolved, because `rest` holds both paths until then.
        const TDesC8 primaryPath = NextArgument(rest);
        ProviderPtr secondary = Resolve(rest, depth);
        ProviderPtr primary = Resolve(primaryPath, depth);
        return ProviderPtr(new MixProvider(std::move(primary), std::move(secondary)));
    }
    // No keyword matched, so the head is part of the name and the full path is looked up.
    return Plain(path);
}

}  // namespace

shared_ptr<SceneDataProvider>& ResolveDataProvider(const TDesC8& path, shared_ptr<SceneDataProvider>& out,
                                                   ProviderPathContext& context) {
    // `out` is assigned after the resolving is done, so it may be the same handle as the context's
    // current provider. It becomes null when nothing is found.
    out = Resolver(context).Resolve(path, 0);
    return out;
}

namespace data_provider {

shared_ptr<SceneDataProvider> AbsoluteDataProvider::CreateFromText(const TDesC8& name, const TDesC8& text) {
    shared_ptr<AbsoluteDataProvider> provider(new AbsoluteDataProvider());
    provider->m_Name = name;
    Tokenizer entries(text, ':');
    while (entries.Next()) {
        const SplitResult entry = Split(Unwrap(entries.Token()), ':');
        // The first entry with a key wins: "(a:1):(a:2)" keeps "1".
        if (provider->m_Values.find(entry.head) != provider->m_Values.end()) continue;
        // Values are stored as text, so "5" is kept as a string and not as a number.
        provider->m_Values.emplace(CStringA(entry.head), variant(CStringA(entry.tail)));
    }
    return provider;
}

}  // namespace data_provider

}  // namespace mirel::tm
