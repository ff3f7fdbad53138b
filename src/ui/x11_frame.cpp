// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/x11_frame.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace tarnview {
namespace {

// Asks the X server, over Qt's own connection, for the window's size, its corner on the root and
// its outermost ancestor below the root, then turns device pixels into Qt's logical ones. xcb
// hands out replies allocated with malloc, so each is held in a Reply that frees it on every way
// out. A request that fails gives a null reply and ends the whole query with nothing.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

int logical(int devicePixels, qreal ratio) {
    return static_cast<int>(std::lround(devicePixels / ratio));
}

// Outwards at a fractional scale: a frame never reads thinner than it is.
QRect logicalOutside(int x, int y, int width, int height, qreal ratio) {
    const auto down = [ratio](int pixels) { return static_cast<int>(std::floor(pixels / ratio)); };
    const auto up = [ratio](int pixels) { return static_cast<int>(std::ceil(pixels / ratio)); };
    // QRect's second point is inclusive, hence the - 1. At ratio 1.5, x = 101 and width = 100 run
    // from 67.33 to 134, which gives the pixels 67 to 133.
    return {QPoint(down(x), down(y)), QPoint(up(x + width) - 1, up(y + height) - 1)};
}

}  // namespace

std::optional<X11Frame> x11Frame(const QWidget* window) {
    // The offscreen platform answers as X11 too, without a connection of its own.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The created check must come before winId(), which would otherwise make a native window just
    // because it was asked.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr ||
        x11->connection() == nullptr || !window->testAttribute(Qt::WA_WState_Created)) {
        return std::nullopt;
    }
    xcb_connection_t* connection = x11->connection();
    const auto self = static_cast<xcb_window_t>(window->winId());
    const Reply<xcb_get_geometry_reply_t> size(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, self), nullptr));
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, self), nullptr));
    if (!size || !tree) {
        return std::nullopt;
    }
    const xcb_window_t root = tree->root;
    // A window's geometry is relative to its parent, which may be the frame, so the content's
    // corner is translated to the root instead.
    const Reply<xcb_translate_coordinates_reply_t> corner(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, self, root, 0, 0), nullptr));
    if (!corner) {
        return std::nullopt;
    }
    // The frame is the window manager's window that holds ours, a child of the root.
    xcb_window_t outer = self;
    // `tree` always describes `outer`. With root > A > B > self the climb ends at A; a window
    // directly under the root stays its own `outer`.
    while (tree->parent != root && tree->parent != XCB_WINDOW_NONE) {
        outer = tree->parent;
        tree.reset(xcb_query_tree_reply(connection, xcb_query_tree(connection, outer), nullptr));
        if (!tree) {
            return std::nullopt;
        }
    }
    const Reply<xcb_get_geometry_reply_t> frame(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, outer), nullptr));
    if (!frame) {
        return std::nullopt;
    }
    const qreal ratio = window->devicePixelRatioF();
    const QRect content(logical(corner->dst_x, ratio), logical(corner->dst_y, ratio),
                        logical(size->width, ratio), logical(size->height, ratio));
    // Without a frame both rectangles are the same one, so the outward rounding cannot make them
    // differ.
    if (outer == self) {
        return X11Frame{content, content};
    }
    // X leaves the border out of a window's width and height, while x and y are the border's outer
    // corner: a width of 800 with a border of 1 covers 802.
    const int border = 2 * frame->border_width;
    return X11Frame{content, logicalOutside(frame->x, frame->y, frame->width + border,
                                            frame->height + border, ratio)};
}

}  // namespace tarnview
