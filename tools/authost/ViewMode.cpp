/*
 * Runs a component's Carbon view against a host window, then prints what happened. The window is
 * either headless, backed by a pixel buffer and an event queue, or a real X window.
 * ParseViewOption fills ViewOptions from the command line. RunViewMode checks that the component
 * has a view entry point, builds the window once in a Session, and calls Session::Run once, or
 * twice with --reopen. Each run opens a View, creates the pane, idles, feeds scripted input into
 * the headless queue and reports the parameter notifications each step caused, then snapshots
 * (last run only) and closes.
 */
#include "authost/ViewMode.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

#include <cairo.h>
#include <xcb/xcb.h>

#include "authost/AUHost.h"
#include "platform/au/AUHostCalls.h"
#include "platform/au/CarbonView.h"
#include "vsthost/EditorMode.h" // WritePng

namespace
{
using Clock = std::chrono::steady_clock;
using Input = ViewOptions::Input;

// The options of the input steps, in the order of their kinds.
constexpr char const* kInputOptions[] = {"--click", "--press", "--move", "--release", "--type"};

// Splits text at the first separator and parses both sides with strtod; each side must be
// non-empty and fully used, so "640x480" gives 640 and 480 while "640x" and "640xx480" give false.
// a may already be written when the result is false.
bool ParsePair(std::string const& text, char separator, double& a, double& b)
{
    std::size_t const at = text.find(separator);
    if (at == std::string::npos) return false;
    char* end = nullptr;
    std::string const first = text.substr(0, at);
    std::string const second = text.substr(at + 1);
    a = std::strtod(first.c_str(), &end);
    // For an empty side strtod leaves end on the terminating zero, so the empty check is what
    // refuses it.
    if (first.empty() || *end != '\0') return false;
    b = std::strtod(second.c_str(), &end);
    return !second.empty() && *end == '\0';
}

// A top-level X window the view embeds in.
class X11Window
{
public:
    // Connects to the display named by DISPLAY and creates a white top-level window of the given
    // size on that display's default screen. It maps the window and waits up to five seconds for
    // its MapNotify, printing a message and returning false if any step fails.
    bool Open(int width, int height, std::FILE* err)
    {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection))
        {
            std::fprintf(err, "authost: cannot open the display (is DISPLAY set?)\n");
            return false;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // The roots iterator starts at screen 0, so it is stepped forward to the screen number
        // xcb_connect reported.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        xcb_screen_t* screen = it.data;
        w = width;
        h = height;
        window = xcb_generate_id(connection);
        // The values follow the bit order of the mask, background pixel then event mask;
        // StructureNotify is what delivers the MapNotify awaited below.
        std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                          static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        auto const deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline)
        {
            xcb_generic_event_t* e = xcb_poll_for_event(connection);
            if (e == nullptr)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // The high bit of response_type marks events sent by another client; masking it lets
            // such a MapNotify count too.
            bool const mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(e);
            if (mapped) return true;
        }
        std::fprintf(err, "authost: the host window was never mapped\n");
        return false;
    }

    ~X11Window()
    {
        // A failed Open still leaves a connection to disconnect; only a Window that never opened
        // has none.
        if (connection == nullptr) return;
        if (window != 0) xcb_destroy_window(connection, window);
        xcb_disconnect(connection);
    }

    // Discards every pending event unread, so the queue does not grow while the view idles.
    void Drain()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection))
            std::free(e);
    }

    // The window's pixels, children included; null on failure. The caller destroys it.
    cairo_surface_t* Capture()
    {
        // The whole window is read as a Z-pixmap with all planes; a failed request yields a null
        // reply.
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h), ~0u),
            nullptr);
        if (image == nullptr) return nullptr;
        cairo_surface_t* out = nullptr;
        int const length = xcb_get_image_data_length(image);
        // Only depths of 24 or more with at least four bytes per pixel are copied; anything else
        // gives null. The source stride is length / h, so a 100x50 window sent as 20000 bytes has
        // 400-byte rows.
        if (image->depth >= 24 && length >= w * h * 4)
        {
            out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
            unsigned char* dst = cairo_image_surface_get_data(out);
            int const stride = cairo_image_surface_get_stride(out);
            std::uint8_t const* src = xcb_get_image_data(image);
            int const srcStride = length / h;
            for (int y = 0; y < h; ++y)
                std::memcpy(dst + y * stride, src + y * srcStride, static_cast<std::size_t>(w) * 4);
            // Cairo must be told the data was written directly before it draws or saves the
            // surface.
            cairo_surface_mark_dirty(out);
        }
        std::free(image);
        return out;
    }

    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    int w = 0, h = 0;
};

// One open view component instance.
class View
{
public:
    // Only the entry point is set here; OpenAComponent fills the rest of the record.
    explicit View(ComponentEntryPoint entry) { record.entry = entry; }
    ~View() { Close(); }
    OSStatus Open()
    {
        OSStatus const status = OpenAComponent(&record);
        // open records whether CloseComponent is owed; Close clears it first, so a second Close or
        // the destructor returns noErr without closing again.
        open = status == noErr;
        return status;
    }
    OSStatus Close()
    {
        if (!open) return noErr;
        open = false;
        return CloseComponent(&record);
    }
    ComponentInstanceRecord record;
    bool open = false;
};

// Holds what every run of a view shares: the host window record, the buffers it points into and
// the X window. RunViewMode sets these up once, so a reopened view gets the same window.
struct Session
{
    AUHost& host;
    ViewOptions const& options;
    std::FILE* out;
    std::FILE* err;
    // In headless mode its pixels and events point into the vectors below, so those vectors must
    // not be resized after setup.
    HostWindowRecord window;
    std::vector<std::uint32_t> pixels;
    std::vector<HostWindowEvent> events;
    X11Window x11;

    // The idles, and more while input waits in the headless window's queue: an idle takes input
    // for a bounded time, so a busy machine may need more of them for the same input.
    void Idle(View& view, int count)
    {
        // Runs count idles, then keeps going while the headless queue still holds events, up to
        // count + eventCapacity idles in all; with count 3 and 64 slots it stops by 67 even if
        // events remain.
        for (int i = 0; i < count || (options.kind == ViewOptions::Headless && window.eventCount != 0 &&
                                      i < count + static_cast<int>(window.eventCapacity));
             ++i)
        {
            if (options.kind == ViewOptions::X11) x11.Drain();
            AudioUnitCarbonViewIdle(&view.record);
            // Each idle is followed by 20 ms, so 100 idles last at least two seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void Queue(std::int32_t type, int x, int y, std::string const& text = {})
    {
        // When all eventCapacity slots are taken the event is dropped.
        if (window.eventCount >= window.eventCapacity) return;
        HostWindowEvent e;
        e.type = type;
        e.x = x;
        e.y = y;
        // Pointer events use button 1; keys carry no button.
        e.button = type == HostWindowEvent::kKey ? 0 : 1;
        // At most one byte less than the text field holds is copied.
        std::memcpy(e.text, text.data(), std::min(text.size(), sizeof e.text - 1));
        events[window.eventCount++] = e;
    }

    // One input step into the window's queue.
    void Play(Input const& in)
    {
        if (in.kind == Input::Type)
        {
            // One key per character (its UTF-8 bytes).
            for (std::size_t at = 0; at < in.text.size();)
            {
                // Continuation bytes (10xxxxxx) extend the character, so "é" (0xC3 0xA9) becomes
                // one two-byte key and "ab" two one-byte keys.
                std::size_t length = 1;
                while (at + length < in.text.size() &&
                       (static_cast<unsigned char>(in.text[at + length]) & 0xC0) == 0x80)
                    ++length;
                Queue(HostWindowEvent::kKey, 0, 0, in.text.substr(at, length));
                at += length;
            }
        }
        else if (in.kind == Input::Move)
            Queue(HostWindowEvent::kMotion, in.x, in.y);
        else
        {
            // A click is a press and its release.
            if (in.kind != Input::Release) Queue(HostWindowEvent::kPress, in.x, in.y);
            // A Press step queues only the press, a Release only the release, and a Click both.
            if (in.kind != Input::Press) Queue(HostWindowEvent::kRelease, in.x, in.y);
        }
    }

    // Turns the window's pixels into an image and writes it to options.snapshotFile. Returns false
    // when capture fails or no file is set; error keeps the text the caller put there unless
    // WritePng changes it.
    bool Snapshot(std::string& error)
    {
        cairo_surface_t* image = nullptr;
        if (options.kind == ViewOptions::Headless)
        {
            // The headless buffer is wrapped in place (four bytes per pixel per row), then copied
            // with the SOURCE operator into a new image, so alpha is replaced rather than blended.
            cairo_surface_t* shared = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, window.width,
                window.height, window.width * 4);
            image =
                cairo_surface_create_similar_image(shared, CAIRO_FORMAT_ARGB32, window.width, window.height);
            cairo_t* cr = cairo_create(image);
            cairo_set_source_surface(cr, shared, 0, 0);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_destroy(shared);
        }
        else
            image = x11.Capture();
        if (image == nullptr) return false;
        bool const written = options.snapshotFile != nullptr && WritePng(image, *options.snapshotFile, error);
        cairo_surface_destroy(image);
        return written;
    }

    // One view: open, create, idle, input, snapshot, close.
    int Run(ComponentEntryPoint entry, bool last)
    {
        View view(entry);
        OSStatus status = view.Open();
        if (status != noErr)
        {
            std::fprintf(err, "authost: the view component refused to open (status %d)\n",
                         static_cast<int>(status));
            return 1;
        }
        // The pane is placed at the --location coordinates in the window.
        Float32Point const location{options.x, options.y};
        Float32Point const size{0.0f, 0.0f};
        PaneRef pane = nullptr;
        status = AudioUnitCarbonViewCreate(&view.record, host.GetUnit(), &window, nullptr, &location, &size,
                                           &pane);
        if (status != noErr || pane == nullptr)
        {
            std::fprintf(err, "authost: the view was not created (status %d)\n", static_cast<int>(status));
            return 1;
        }
        CarbonRect title;
        // The title bar's height is where the editor's top sits, so it is printed as the editor's
        // y offset.
        GetWindowBounds(&window, kWindowTitleBarRgn, &title);
        std::fprintf(out, "view: pane %dx%d, editor at (0,%d)\n", pane->width, pane->height,
                     title.bottom - title.top);
        // One round of idles before any input gives the view time to draw and settle.
        Idle(view, options.idles);
        for (Input const& in : options.inputs)
        {
            // Notifications are cleared before each step, so those printed after it come from that
            // step and its idles.
            host.ClearNotifications();
            Play(in);
            Idle(view, options.idles);
            for (AudioUnitParameter const& p : host.GetNotifications())
            {
                // The step's name, and where it went.
                std::fprintf(out, "%s", kInputOptions[in.kind] + 2);
                if (in.kind != Input::Type) std::fprintf(out, " (%d,%d)", in.x, in.y);
                std::fprintf(out, ": parameter %u announced, GetParameter %.4f\n",
                             static_cast<unsigned>(p.mParameterID), host.GetParameter(p.mParameterID));
            }
        }
        // Only the last run snapshots, so with --reopen the picture is of the reopened view.
        if (last && !options.snapshot.empty())
        {
            // This text is what is reported when capture fails or WritePng leaves it as is.
            std::string error = "cannot capture the view for the snapshot " + options.snapshot;
            if (!Snapshot(error))
            {
                std::fprintf(err, "authost: %s\n", error.c_str());
                return 1;
            }
            std::fprintf(out, "view: snapshot %s\n", options.snapshot.c_str());
        }
        status = view.Close();
        if (status != noErr)
        {
            std::fprintf(err, "authost: the view failed to close (status %d)\n", static_cast<int>(status));
            return 1;
        }
        std::fprintf(out, "view: closed\n");
        return 0;
    }
};
} // namespace

// Takes the option at args[i] if it belongs to view mode. Returns 0 for any other option and
// leaves i alone; returns 1 when taken, with i moved onto the value if there is one. Returns -1
// after a message for a missing or bad value. Input steps are appended to o.inputs in command-line
// order.
int ParseViewOption(std::vector<std::string> const& args, std::size_t& i, ViewOptions& o, std::FILE* err)
{
    std::string const& arg = args[i];
    auto const input = std::find(std::begin(kInputOptions), std::end(kInputOptions), arg);
    bool const isInput = input != std::end(kInputOptions);
    bool const takesValue = arg == "--view" || arg == "--window" || arg == "--title-bar" ||
                            arg == "--location" || arg == "--idle" || isInput || arg == "--snapshot";
    if (arg == "--reopen")
    {
        o.reopen = true;
        return 1;
    }
    if (!takesValue) return 0;
    if (i + 1 >= args.size())
    {
        std::fprintf(err, "authost: %s wants a value\n", arg.c_str());
        return -1;
    }
    std::string const& v = args[++i];
    double a = 0.0, b = 0.0;
    bool ok = true;
    if (arg == "--view")
    {
        ok = v == "headless" || v == "x11";
        // A bad value still sets Headless, but ok is false, so the call returns -1.
        o.kind = v == "x11" ? ViewOptions::X11 : ViewOptions::Headless;
    }
    else if (arg == "--window")
    {
        ok = ParsePair(v, 'x', a, b) && a >= 1 && a <= 8192 && b >= 1 && b <= 8192;
        o.width = static_cast<int>(a);
        o.height = static_cast<int>(b);
    }
    else if (arg == "--title-bar")
    {
        // Text after the number is ignored, so 24px gives 24.
        a = std::strtod(v.c_str(), nullptr);
        ok = a >= 0 && a <= 200;
        o.titleBar = static_cast<int>(a);
    }
    else if (arg == "--location")
    {
        ok = ParsePair(v, ',', a, b);
        o.x = static_cast<float>(a);
        o.y = static_cast<float>(b);
    }
    else if (arg == "--idle")
    {
        a = std::strtod(v.c_str(), nullptr);
        ok = a >= 1 && a <= 10000;
        o.idles = static_cast<int>(a);
    }
    else if (isInput)
    {
        Input in;
        // The kind is the option's index in kInputOptions, so that array's order must match
        // Input::Kind.
        in.kind = static_cast<Input::Kind>(input - std::begin(kInputOptions));
        if (in.kind == Input::Type)
        {
            ok = !v.empty();
            in.text = v;
        }
        else
        {
            // Coordinates must lie in 0..8191; the int cast drops any fraction.
            ok = ParsePair(v, ',', a, b) && a >= 0 && b >= 0 && a < 8192 && b < 8192;
            in.x = static_cast<int>(a);
            in.y = static_cast<int>(b);
        }
        o.inputs.push_back(in);
    }
    else if (arg == "--snapshot")
        o.snapshot = v;
    if (!ok)
    {
        std::fprintf(err, "authost: bad value '%s' for %s\n", v.c_str(), arg.c_str());
        return -1;
    }
    return 1;
}

// Returns 1 when there is no view or a run fails, 2 for scripted input with an X11 window, and
// otherwise the last run's result.
int RunViewMode(AUHost& host, ViewOptions const& options, std::FILE* out, std::FILE* err)
{
    ComponentEntryPoint const entry = host.GetLibrary() ? host.GetLibrary()->GetViewEntry() : nullptr;
    if (entry == nullptr)
    {
        std::fprintf(err, "authost: the component registers no view\n");
        return 1;
    }
    if (options.kind == ViewOptions::X11 && !options.inputs.empty())
    {
        std::fprintf(err, "authost: input is scripted in headless windows only\n");
        return 2;
    }
    Session s{host, options, out, err, {}, {}, {}, {}};
    s.window.width = options.width;
    s.window.height = options.height;
    if (options.kind == ViewOptions::X11)
    {
        if (!s.x11.Open(options.width, options.height, err)) return 1;
        s.window.kind = kHostWindowX11;
        s.window.x11Window = s.x11.window;
    }
    else
    {
        // Every pixel starts as opaque black in ARGB32.
        s.pixels.assign(static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.height),
                        0xff000000u);
        // The 64-slot queue and the pixels are sized once here, so the pointers stored in the
        // record stay valid for both runs.
        s.events.resize(64);
        s.window.kind = kHostWindowHeadless;
        s.window.titleBarHeight = options.titleBar;
        s.window.pixels = s.pixels.data();
        s.window.events = s.events.data();
        s.window.eventCapacity = static_cast<std::uint32_t>(s.events.size());
    }
    if (options.reopen)
    {
        // With --reopen, a first run opens and closes the view without a snapshot, and its failure
        // ends the mode before the second run.
        int const first = s.Run(entry, false);
        if (first != 0) return first;
    }
    return s.Run(entry, true);
}
