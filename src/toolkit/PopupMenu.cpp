/*
 * Shows a CascadeList as a cascade of popup surfaces and returns the chosen item, or null.
 * RunPopupMenu first resolves a menu path waiting in Responders by name, without showing anything.
 * Otherwise MenuRun opens the root level at a screen point, grabs the pointer, intercepts all
 * input, and runs the loop until a choice, a dismissal, or a change in the list. Each MenuLevel
 * keeps a snapshot of its entries as laid-out Rows and draws them with cairo. MenuRun keeps the
 * stack of open levels: each level's opened row names the sub-list shown by the next level, and
 * Valid checks the stack against the live list before any item is returned.
 */
#include "toolkit/PopupMenu.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Backend.h"
#include "platform/gfx/Dispatcher.h"
#include "platform/gfx/RunLoop.h"
#include "platform/gfx/Surface.h"
#include "platform/gfx/Text.h"
#include "platform/gfx/View.h"
#include "toolkit/MacWindowManager.h"
#include "toolkit/Responders.h"
#include "toolkit/Window.h"

namespace
{
constexpr int kRowHeight = 18;
constexpr int kSeparatorHeight = 7;
// Padding above the first row and below the last, in content pixels.
constexpr int kTop = 2;
constexpr int kMinWidth = 120;
constexpr int kMaxWidth = 480;
constexpr int kTextRoom = 36; // the text's margins and the sub-list arrow
// Motion this close to a level's top or bottom edge scrolls it by a row.
constexpr int kScrollZone = 8;
constexpr double kFontSize = 11;

// What a level showed when it opened; the items themselves are only touched while the tree
// still matches it.
struct Row
{
    CascadeList::Item* item; // null: a separator
    // Copied so Valid can tell whether the live item changed since the level opened.
    long id;
    void* data;
    long refCon;
    CascadeList* subList;
    std::string name;
    std::string label; // the name as shown: display text, cut to the menu's widest
    // Content coordinate, before scrolling; rows are stacked from kTop with no gaps.
    int y;
    int height;
};

class MenuRun;

// One open level: a view on its own popup surface, acting as its own client so that its Draw is
// called.
class MenuLevel : public gfx::View, public gfx::ViewClient
{
public:
    MenuLevel() { SetClient(this); }

    std::vector<Row> rows;
    // -1 for no highlighted row.
    int hover = -1;
    int opened = -1; // the row whose sub-list is the next level
    // Pixels of content hidden above the surface, kept within 0 to MaxScroll by ScrollTo.
    int scroll = 0;
    int contentHeight = 0;
    std::unique_ptr<gfx::Surface> surface;

    gfx::Rect ScreenRect() const
    {
        gfx::Point o = surface->ScreenOrigin();
        return gfx::Rect{o.x, o.y, surface->Width(), surface->Height()};
    }
    int RowAt(int localY) const
    {
        // Adds the scroll to get a content y. With scroll 36 and localY 5, y is 41, which falls in
        // row 2 (38 to 55). Separators give -1, so they can be neither hovered nor chosen.
        int y = localY + scroll;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (y >= rows[i].y && y < rows[i].y + rows[i].height)
                return rows[i].item ? static_cast<int>(i) : -1;
        return -1;
    }
    // 0 when the content fits, so such a level never scrolls.
    int MaxScroll() const { return std::max(0, contentHeight - surface->Height()); }
    void ScrollTo(int s)
    {
        s = std::clamp(s, 0, MaxScroll());
        if (s != scroll) scroll = s, SetNeedsDisplay();
    }
    // Scrolls the least needed to show row i whole, with kTop to spare. For a surface 100 high, a
    // row at 110 of height 18 and scroll 0 gives ScrollTo(30).
    void ShowRow(int i)
    {
        if (i < 0) return;
        Row const& r = rows[i];
        if (r.y < scroll) ScrollTo(r.y - kTop);
        if (r.y + r.height > scroll + surface->Height()) ScrollTo(r.y + r.height + kTop - surface->Height());
    }

    void Draw(cairo_t* cr) override
    {
        int w = surface->Width(), h = surface->Height();
        cairo_set_source_rgb(cr, 0.17, 0.17, 0.2);
        cairo_paint(cr);
        gfx::SelectFont(cr, kFontSize);
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            Row const& r = rows[i];
            int y = r.y - scroll;
            // Rows wholly outside the surface are skipped.
            if (y + r.height < 0 || y > h) continue;
            if (!r.item)
            {
                cairo_set_source_rgb(cr, 0.4, 0.4, 0.45);
                cairo_rectangle(cr, 6, y + r.height / 2, w - 12, 1);
                cairo_fill(cr);
                continue;
            }
            // A row whose sub-list is open stays lit, so the path down to the deepest level
            // remains visible.
            if (static_cast<int>(i) == hover || static_cast<int>(i) == opened)
            {
                cairo_set_source_rgb(cr, 0.27, 0.43, 0.78);
                cairo_rectangle(cr, 1, y, w - 2, r.height);
                cairo_fill(cr);
            }
            cairo_set_source_rgb(cr, 1, 1, 1);
            gfx::ShowText(cr, r.label.c_str(), 10, y + 13);
            // Sub-list rows get a right-pointing arrow inside the kTextRoom margin.
            if (r.subList)
            {
                cairo_move_to(cr, w - 12, y + 5);
                cairo_line_to(cr, w - 7, y + 9);
                cairo_line_to(cr, w - 12, y + 13);
                cairo_close_path(cr);
                cairo_fill(cr);
            }
        }
        // Small bars at the top and bottom mark content hidden above or below.
        if (scroll > 0 || scroll < MaxScroll())
        {
            cairo_set_source_rgb(cr, 0.6, 0.6, 0.65);
            if (scroll > 0) cairo_rectangle(cr, w / 2 - 10, 1, 20, 3);
            if (scroll < MaxScroll()) cairo_rectangle(cr, w / 2 - 10, h - 4, 20, 3);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0.45, 0.45, 0.5);
        cairo_set_line_width(cr, 1);
        // Half-pixel offsets put the 1-pixel border on pixel centres.
        cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
        cairo_stroke(cr);
    }

    // Pointer input reaches the menu through MenuRun's interceptor, not through the view.
    void MouseDown(int, int, unsigned, int, unsigned) override {}
};

class MenuRun : public gfx::InputInterceptor
{
public:
    MenuRun(CascadeList& list, gfx::Backend& b, gfx::Surface* o) : root(list), backend(b), owner(o) {}

    ~MenuRun()
    {
        // The grab was taken on the root level's surface, so it is released before CloseLast
        // destroys the surfaces, deepest level first.
        if (grabbed && !levels.empty()) backend.Grab(*levels.front()->surface, false);
        while (!levels.empty())
            CloseLast();
    }

    CascadeList::Item* Run(int x, int y)
    {
        // The root has no parent edge to flip against, so on overflow it moves left of or above
        // the point.
        OpenLevel(&root, x, y, std::nullopt);
        grabbed = backend.Grab(*levels.front()->surface, true);
        if (!grabbed) return nullptr; // a menu without the pointer could never be dismissed
        gfx::Dispatcher::PushInterceptor(this);
        // Pop removes the interceptor on every exit from Run, including a throw.
        struct Pop
        {
            MenuRun* run;
            ~Pop() { gfx::Dispatcher::PopInterceptor(run); }
        } pop{this};
        gfx::RunLoop::RunUntil([this] { return done || !Valid(); });
        // A list that changed during the run yields null, even when an item had been chosen.
        return done && Valid() ? chosen : nullptr;
    }

    void Intercept(gfx::InputEvent const& e) override
    {
        // Events after a finish or after the list changed are ignored; the run loop's predicate is
        // about to stop.
        if (done || !Valid()) return;
        int level = -1, row = -1;
        // Locate leaves level and row at -1 when the point is outside every level.
        Locate(e.rootX, e.rootY, level, row);
        switch (e.type)
        {
        case gfx::InputEvent::Motion:
            if (level < 0) return;
            // Until the pointer moves or presses inside a level, a release chooses nothing, so the
            // release of the click that opened the menu does not pick the row under it.
            armed = true;
            Hover(level, row);
            AutoScroll(level, e.rootY);
            break;
        case gfx::InputEvent::Press:
            if (level < 0)
                Finish(nullptr); // a click outside
            else
                armed = true;
            break;
        case gfx::InputEvent::Release:
            if (level >= 0 && row >= 0 && armed)
            {
                Row const& r = levels[level]->rows[row];
                // Releasing on a sub-list row keeps the menu open.
                if (!r.subList) Finish(r.item);
            }
            break;
        case gfx::InputEvent::KeyDown:
            Key(e.key);
            break;
        }
    }

private:
    bool Valid() const
    {
        CascadeList const* list = &root;
        for (std::size_t l = 0; l < levels.size(); ++l)
        {
            auto const& entries = list->GetEntries();
            auto const& rows = levels[l]->rows;
            if (entries.size() != rows.size()) return false;
            for (std::size_t i = 0; i < rows.size(); ++i)
            {
                CascadeList::Item const* item = entries[i].item;
                Row const& r = rows[i];
                if (item != r.item) return false;
                if (item && (item->id != r.id || item->data != r.data || item->refCon != r.refCon ||
                             item->subList != r.subList || item->name != r.name))
                    return false;
            }
            // The next level shows the sub-list of the row this level has opened; Hover sets
            // opened before opening the next level.
            if (l + 1 < levels.size()) list = rows[levels[l]->opened].subList;
        }
        return true;
    }

    void OpenLevel(CascadeList* list, int x, int y, std::optional<int> flipRight)
    {
        auto level = std::make_unique<MenuLevel>();
        gfx::Rect screen = backend.ScreenBounds();
        // A level is never wider than kMaxWidth (nor the screen): longer entries are cut.
        int const widest = std::max(kMinWidth, std::min(kMaxWidth, screen.w));
        gfx::TextMeasure measure(kFontSize);
        gfx::MeasureFunction const measureFunction = [&measure](std::string_view p) { return measure(p); };
        int width = kMinWidth, at = kTop;
        for (CascadeList::Entry const& e : list->GetEntries())
        {
            Row r{e.item, 0, nullptr, 0, nullptr, "", "", at, e.item ? kRowHeight : kSeparatorHeight};
            if (e.item)
            {
                r.id = e.item->id;
                r.data = e.item->data;
                r.refCon = e.item->refCon;
                r.subList = e.item->isSubList ? e.item->subList : nullptr;
                r.name = e.item->name;
                // Labels are cut to fit the widest level less the text margins and arrow.
                r.label = gfx::FitWithEllipsis(gfx::ToDisplayText(r.name.c_str()), widest - kTextRoom,
                                               measureFunction);
                width = std::max(width, static_cast<int>(measure(r.label)) + kTextRoom);
            }
            at += r.height;
            level->rows.push_back(std::move(r));
        }
        width = std::min(width, widest);
        // The last row's end plus the bottom padding.
        level->contentHeight = at + kTop;
        // A level taller than the screen gets the screen's height and scrolls the rest into view.
        int height = std::min(level->contentHeight, screen.h);
        // Inside the screen: flipped left (to the left of the parent level) or up.
        if (x + width > screen.x + screen.w) x = flipRight ? *flipRight - width : x - width;
        // A sub-level that overflows the bottom is raised to end at the screen bottom; the root
        // opens upward from the point.
        if (y + height > screen.y + screen.h) y = flipRight ? screen.y + screen.h - height : y - height;
        // The max keeps the clamp range valid when the level is wider or taller than the screen.
        x = std::clamp(x, screen.x, std::max(screen.x, screen.x + screen.w - width));
        y = std::clamp(y, screen.y, std::max(screen.y, screen.y + screen.h - height));
        // The root is owned by the caller's surface, each sub-level by the level before it.
        gfx::Surface* levelOwner = levels.empty() ? owner : levels.back()->surface.get();
        level->surface = std::make_unique<gfx::Surface>(backend, gfx::SurfaceKind::Popup,
                                                        gfx::Rect{x, y, width, height}, nullptr, levelOwner);
        level->surface->Root().AddSubview(level.get());
        level->SetFrame(gfx::Rect{0, 0, width, height});
        level->SetVisible(true);
        level->surface->Show(true);
        level->surface->Focus();
        levels.push_back(std::move(level));
    }

    void CloseLast()
    {
        std::unique_ptr<MenuLevel> level = std::move(levels.back());
        levels.pop_back();
        // The surface goes at once, but the view is retired and deleted later by the run loop
        // rather than here.
        level->surface.reset();
        level->Retire();
        MenuLevel* raw = level.release();
        gfx::RunLoop::DeferRelease([raw] { delete raw; });
        if (!levels.empty())
        {
            // The parent loses its open-row highlight, and Valid stops descending at it.
            levels.back()->opened = -1;
            levels.back()->SetNeedsDisplay();
        }
    }

    void Locate(int rootX, int rootY, int& level, int& row) const
    {
        // Searched from the deepest level down, because sub-levels can overlap their parents.
        for (int l = static_cast<int>(levels.size()) - 1; l >= 0; --l)
        {
            gfx::Rect r = levels[l]->ScreenRect();
            if (r.Contains(gfx::Point{rootX, rootY}))
            {
                level = l;
                row = levels[l]->RowAt(rootY - r.y);
                return;
            }
        }
    }

    void Hover(int level, int row)
    {
        MenuLevel& l = *levels[level];
        if (l.hover != row) l.hover = row, l.SetNeedsDisplay();
        // Separators, gaps, and the row already open leave the levels as they are.
        if (row < 0 || row == l.opened) return;
        // Levels deeper than the hovered one close before any new sub-level opens.
        while (static_cast<int>(levels.size()) > level + 1)
            CloseLast();
        if (CascadeList* sub = l.rows[row].subList)
        {
            gfx::Rect r = l.ScreenRect();
            l.opened = row;
            // Subtracting kTop lines up the sub-level's first row, which sits at kTop, with the
            // hovered row; the parent's left x is passed for flipping.
            OpenLevel(sub, r.x + r.w, r.y + l.rows[row].y - l.scroll - kTop, r.x);
        }
    }

    void AutoScroll(int level, int rootY)
    {
        MenuLevel& l = *levels[level];
        gfx::Rect r = l.ScreenRect();
        // Each motion near an edge scrolls one row; the top zone excludes its eighth pixel and the
        // bottom zone includes it.
        if (rootY - r.y < kScrollZone) l.ScrollTo(l.scroll - kRowHeight);
        if (r.y + r.h - rootY <= kScrollZone) l.ScrollTo(l.scroll + kRowHeight);
    }

    void Key(unsigned key)
    {
        int deepest = static_cast<int>(levels.size()) - 1;
        MenuLevel& l = *levels[deepest];
        auto step = [&](int from, int direction)
        {
            // Finds the next real item in the direction, skipping separators, or stays put. From
            // -1, Down starts at row 0, while Up finds nothing.
            for (int i = from + direction; i >= 0 && i < static_cast<int>(l.rows.size()); i += direction)
                if (l.rows[i].item) return i;
            return from;
        };
        switch (key)
        {
        case gfx::kKeyEscape:
            Finish(nullptr);
            break;
        case gfx::kKeyDown:
        case gfx::kKeyUp:
        {
            int next = step(l.hover, key == gfx::kKeyDown ? 1 : -1);
            if (next >= 0 && next != l.hover)
            {
                l.hover = next;
                l.ShowRow(next);
                l.SetNeedsDisplay();
            }
            break;
        }
        case gfx::kKeyRight:
            if (l.hover >= 0 && l.rows[l.hover].subList)
            {
                // Opens the sub-list as hovering would, then highlights its first real item.
                Hover(deepest, l.hover);
                MenuLevel& sub = *levels.back();
                sub.hover = -1;
                for (std::size_t i = 0; i < sub.rows.size(); ++i)
                    if (sub.rows[i].item)
                    {
                        sub.hover = static_cast<int>(i);
                        break;
                    }
            }
            break;
        case gfx::kKeyLeft:
            // The root level never closes by key; Escape dismisses the whole menu.
            if (levels.size() > 1) CloseLast();
            break;
        case gfx::kKeyReturn:
            // Return on a sub-list row does nothing; Right opens it.
            if (l.hover >= 0 && !l.rows[l.hover].subList) Finish(l.rows[l.hover].item);
            break;
        default:
            break;
        }
    }

    void Finish(CascadeList::Item* item)
    {
        chosen = item;
        // done stops RunUntil's loop, and Run then returns chosen if the list is still valid.
        done = true;
    }

    CascadeList& root;
    gfx::Backend& backend;
    gfx::Surface* owner;
    std::vector<std::unique_ptr<MenuLevel>> levels;
    bool grabbed = false;
    bool armed = false;
    bool done = false;
    CascadeList::Item* chosen = nullptr;
};
} // namespace

CascadeList::Item* RunPopupMenu(CascadeList& list, Window* parent, long x, long y)
{
    // Returns null unless gfx::RunLoop::BoundHereOrFree holds.
    if (!gfx::RunLoop::BoundHereOrFree()) return nullptr;
    gfx::Surface* owner = parent && parent->GetView() ? parent->GetView()->GetSurface() : nullptr;
    // Without a parent view, the surface from MacWindowManager owns the menu; failing that, the
    // run loop's backend is used.
    if (!owner) owner = MacWindowManager::OwnerSurface();
    gfx::Backend* backend = owner ? &owner->GetBackend() : gfx::RunLoop::GetBackend();
    // A waiting path is matched name by name, taking the first item of each name at each level.
    // Any name after a plain item matches nothing, so that path gives null.
    if (auto path = Responders::TakeMenu())
    {
        CascadeList* level = &list;
        CascadeList::Item* found = nullptr;
        for (std::string const& name : *path)
        {
            found = nullptr;
            for (CascadeList::Entry const& e :
                 level ? level->GetEntries() : std::vector<CascadeList::Entry>{})
                if (e.item && e.item->name == name)
                {
                    found = e.item;
                    break;
                }
            if (!found) return nullptr;
            level = found->isSubList ? found->subList : nullptr;
        }
        return found;
    }
    // With no backend or no entries, nothing is shown.
    if (!backend || list.GetEntries().empty()) return nullptr;
    // Menu levels are placed in screen coordinates.
    if (parent) parent->ConvertLocalToScreen(x, y);
    MenuRun run(list, *backend, owner);
    return run.Run(static_cast<int>(x), static_cast<int>(y));
}

void InstallToolkitMenus()
{
    // Every CascadeList choice then goes through RunPopupMenu.
    CascadeList::SetChooser([](CascadeList& list, Window* parent, long x, long y)
                            { return RunPopupMenu(list, parent, x, y); });
}
