/*
 * Holds the content of one layout region and forwards placing and size queries to it. An item
 * holds a plain control pointer or a nested layout; a control it made around a native widget is
 * also kept in a unique_ptr, so it dies with the item. The init calls may swap one control for
 * another, but an item keeps its kind: a control and a layout may not replace each other. Placing
 * and measuring need content to be set first.
 */
#include "common/ui/layout/xr_layout.h"

#include "common/container/xr_defs.h"
#include "common/ui/controls/xr_controlbase.h"

XrLayoutItem::XrLayoutItem() = default;

XrLayoutItem::XrLayoutItem(void* native)
{
    XR_ASSERT_MSG(native, "_control");
    m_owned_control = std::make_unique<XrControlBase>(native);
    m_control = m_owned_control.get();
}

XrLayoutItem::XrLayoutItem(XrControlBase* control)
{
    XR_ASSERT_MSG(control, "_control");
    XR_ASSERT_MSG(control->get_control(), "_control->get_control()");
    m_control = control;
}

XrLayoutItem::XrLayoutItem(XrLayout* layout)
{
    XR_ASSERT(layout);
    m_layout = layout;
}

XrLayoutItem::~XrLayoutItem()
{
    XR_ASSERT(!m_owned_control || m_control);
}

void XrLayoutItem::drop_owned_control()
{
    // Pointers handed out by get_control for an owned control dangle after this.
    m_owned_control.reset();
    m_control = nullptr;
}

void XrLayoutItem::init(void* native)
{
    XR_ASSERT_MSG(native, "_control");
    XR_ASSERT_MSG(!m_layout, "!layout");
    drop_owned_control();
    m_owned_control = std::make_unique<XrControlBase>(native);
    m_control = m_owned_control.get();
}

void XrLayoutItem::init(XrControlBase* control)
{
    XR_ASSERT_MSG(control, "_control");
    XR_ASSERT_MSG(!m_layout, "!layout");
    drop_owned_control();
    m_control = control;
}

void XrLayoutItem::init(XrLayout* layout)
{
    XR_ASSERT_MSG(layout, "_layout");
    XR_ASSERT_MSG(!m_control, "!control");
    m_layout = layout;
}

void XrLayoutItem::layout_item(const XrRectangle& rect)
{
    XR_ASSERT_MSG(!(m_control && m_layout), "!(control && layout)");
    XR_ASSERT_MSG(m_control || m_layout, "control || layout");
    if (m_control != nullptr)
        m_control->set_rectangle(rect);
    else
        m_layout->layout_controls(rect);
}

XrSize XrLayoutItem::minimum_size() const
{
    XR_ASSERT_MSG(m_control || m_layout, "control || layout");
    if (m_control != nullptr)
        return m_control->get_minimum_size();
    return XrSize(m_layout->minimum_width(), m_layout->minimum_height());
}
