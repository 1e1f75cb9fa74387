/*
 * Remembers measured text sizes in a recency list with a hash map over it, and ties one
 * process-wide instance to Pango. A caller builds a probe, which first empties the cache if the
 * context's serial has moved, then calls find and, on a miss, insert with the same probe. Sizes
 * and font copies are dropped together, because a font number means something only as a position
 * among the current copies.
 */
#include "common/gdi/xr_textextentcache.h"

#include <cstring>
#include <cwchar>

bool XrTextExtentCache::Setting::operator==(const Setting& o) const
{
    // The matrix is compared by its bytes, as Hash mixes its bits, so settings that compare equal
    // also hash equal. 0.0 and -0.0 count as different in both.
    return context == o.context && font == o.font && std::memcmp(matrix, o.matrix, sizeof matrix) == 0;
}

std::size_t XrTextExtentCache::Hash::operator()(const KeyView& k) const
{
    std::size_t h = std::hash<std::wstring_view>()(k.text);
    auto mix = [&h](std::uint64_t v) { h ^= std::hash<std::uint64_t>()(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(k.setting->context);
    mix(static_cast<std::uint64_t>(k.setting->font));
    for (double m : k.setting->matrix) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &m, sizeof bits);
        mix(bits);
    }
    return h;
}

XrTextExtentCache::XrTextExtentCache(std::size_t capacity) : capacity(capacity > 0 ? capacity : 1) {}

bool XrTextExtentCache::find(const Setting& setting, std::wstring_view text, XrSize& size)
{
    const auto found = entries.find(KeyView{&setting, text});
    if (found == entries.end()) {
        ++misses;
        return false;
    }
    ++hits;
    // Splicing relinks the node without copying it, so the iterator in the map and the views into
    // the entry's text stay valid.
    order.splice(order.begin(), order, found->second);
    size = found->second->size;
    return true;
}

void XrTextExtentCache::insert(const Setting& setting, std::wstring_view text, const XrSize& size)
{
    if (const auto found = entries.find(KeyView{&setting, text}); found != entries.end()) {
        found->second->size = size;
        order.splice(order.begin(), order, found->second);
        return;
    }
    if (entries.size() >= capacity) {
        const Entry& last = order.back();
        // The map's key points into the list node, so the map entry has to go while that node
        // still exists.
        entries.erase(KeyView{&last.setting, last.text});
        order.pop_back();
    }
    order.push_front(Entry{setting, std::wstring(text), size});
    // The key must view the stored copy, not the arguments, which may be gone after this call.
    const Entry& entry = order.front();
    entries.emplace(KeyView{&entry.setting, entry.text}, order.begin());
}

void XrTextExtentCache::clear()
{
    if (!entries.empty())
        ++clears;
    entries.clear();
    order.clear();
}

// ---------------------------------------------------------------------------
// The process's cache over Pango

namespace {

struct TrackedContext {
    PangoContext* context;
    guint serial; // the context's serial the cache is current with
};

struct State {
    XrTextExtentCache cache;
    std::vector<TrackedContext> contexts;
    std::vector<PangoFontDescription*> fonts; // copies; a font's number is its index + 1
    std::size_t last_font = 0;
};

constexpr std::size_t kMaxFonts = 64;

State& state()
{
    static State* s = new State(); // lives to the process's end (contexts may outlive statics)
    return *s;
}

void forget_all(State& s)
{
    s.cache.clear();
    for (PangoFontDescription* font : s.fonts)
        pango_font_description_free(font);
    s.fonts.clear();
    s.last_font = 0;
    // Nothing stale is left now, so the tracked contexts are marked current; with an old serial
    // the next probe would empty the cache again.
    for (TrackedContext& tracked : s.contexts)
        tracked.serial = pango_context_get_serial(tracked.context);
}

// A context gone: its address may come again for another.
void context_gone(gpointer, GObject* gone)
{
    State& s = state();
    for (std::size_t i = 0; i < s.contexts.size(); ++i)
        if (reinterpret_cast<GObject*>(s.contexts[i].context) == gone) {
            // The context must leave the list before forget_all, which asks the contexts still
            // listed for their serial.
            s.contexts.erase(s.contexts.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    forget_all(s);
}

TrackedContext& track(State& s, PangoContext* context)
{
    for (TrackedContext& tracked : s.contexts)
        if (tracked.context == context)
            return tracked;
    // A weak reference does not keep the context alive; it has context_gone called when the
    // context is disposed of.
    g_object_weak_ref(G_OBJECT(context), context_gone, nullptr);
    s.contexts.push_back(TrackedContext{context, pango_context_get_serial(context)});
    return s.contexts.back();
}

int font_number(State& s, const PangoFontDescription* font)
{
    if (font == nullptr)
        return 0;
    // Tries the font matched last before searching the list. The bound check matters after
    // forget_all, when last_font is 0 and the list is empty.
    if (s.last_font < s.fonts.size() && pango_font_description_equal(s.fonts[s.last_font], font))
        return static_cast<int>(s.last_font) + 1;
    for (std::size_t i = 0; i < s.fonts.size(); ++i)
        if (pango_font_description_equal(s.fonts[i], font)) {
            s.last_font = i;
            return static_cast<int>(i) + 1;
        }
    // Numbers 1 to 64 are about to be given out afresh, so the sizes stored under the old ones
    // must go too.
    if (s.fonts.size() >= kMaxFonts)
        forget_all(s);
    s.fonts.push_back(pango_font_description_copy(font));
    s.last_font = s.fonts.size() - 1;
    return static_cast<int>(s.fonts.size());
}

} // namespace

namespace xr_text_extents {

XrTextExtentCache& cache()
{
    return state().cache;
}

Probe probe(PangoContext* context, const PangoFontDescription* font, const TCHAR* str, int len)
{
    State& s = state();
    TrackedContext& tracked = track(s, context);
    // This has to precede font_number, since forget_all frees the copies that a number refers to.
    // It leaves the list of contexts in place and brings their serials up to date.
    if (const guint serial = pango_context_get_serial(context); serial != tracked.serial)
        forget_all(s);
    Probe p;
    p.setting.context = reinterpret_cast<std::uintptr_t>(context);
    p.setting.font = font_number(s, font);
    // Without a matrix the six zeros of a new Setting remain, a different key from that of an
    // identity matrix.
    if (const PangoMatrix* m = pango_context_get_matrix(context)) {
        const double values[6] = {m->xx, m->xy, m->yx, m->yy, m->x0, m->y0};
        std::memcpy(p.setting.matrix, values, sizeof values);
    }
    // The probe views the caller's string without copying it, so the string must stay unchanged
    // until find and insert are done.
    if (str == nullptr)
        p.text = std::wstring_view();
    else
        p.text = std::wstring_view(str, len < 0 ? std::wcslen(str) : static_cast<std::size_t>(len));
    return p;
}

bool find(const Probe& probe, XrSize& size)
{
    return state().cache.find(probe.setting, probe.text, size);
}

void insert(const Probe& probe, const XrSize& size)
{
    state().cache.insert(probe.setting, probe.text, size);
}

bool before_matrix_change(PangoContext* context)
{
    State& s = state();
    for (const TrackedContext& tracked : s.contexts)
        if (tracked.context == context)
            return tracked.serial == pango_context_get_serial(context);
    // An untracked context counts as not current, which makes matrix_set do nothing; its first
    // probe records the serial.
    return false;
}

void matrix_set(PangoContext* context, bool was_current)
{
    // The old serial is left in place here, so the next probe still notices the earlier change and
    // empties the cache.
    if (!was_current)
        return;
    for (TrackedContext& tracked : state().contexts)
        if (tracked.context == context)
            tracked.serial = pango_context_get_serial(context);
}

void fonts_changed()
{
    forget_all(state());
}

} // namespace xr_text_extents
