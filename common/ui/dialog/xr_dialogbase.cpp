/*
 * Passes dialog calls on to a platform implementation and governs the life of both objects.
 * construct has to come first, since the forwarding methods assert that the implementation exists.
 * show then builds the controls, reports to the dialog manager and hands over to the platform;
 * user commands travel back through the handler set in construct. destroy ends the life of the
 * dialog, and the implementation and its window go with it.
 */
#include "common/ui/dialog/xr_dialogbase.h"

#include "common/ui/dialog/xr_dialogimpl_maemo.h"
#include "common/ui/dialog/xr_dialogmanager.h"

// A subclass may have called release_impl already; the second call then moves a null pointer and
// does nothing.
XrDialogBase::~XrDialogBase()
{
    release_impl();
}

void XrDialogBase::release_impl()
{
    // Null while it goes: the window's last signals see no implementation.
    const std::unique_ptr<XrDialogImpl> impl = std::move(m_impl);
}

int XrDialogBase::get_active_page()
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    return m_impl->get_active_page();
}

void XrDialogBase::set_active_page(int page)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_active_page(page);
}

// The GTK implementation ignores this and set_command_available, so a button has to be made
// insensitive through its widget, as XrListDlgMaemo does with its OK button.
void XrDialogBase::set_command_disabled(int id, bool disabled)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_command_disabled(id, disabled);
}

void XrDialogBase::set_command_available(int id, bool available)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_command_available(id, available);
}

// Asserts whenever it is reached, so a dialog that is sent hotkeys must override it.
void XrDialogBase::handle_hotkey()
{
    XR_ASSERT(false);
}

// The widget is handed on untyped and must be a GtkWidget or null. A second call on the same
// dialog fails the first assertion.
void XrDialogBase::construct(void* widget)
{
    XR_ASSERT_MSG(m_impl == nullptr, "dialog_impl == 0");
    auto impl = std::make_unique<XrDialogImplMaemo>(static_cast<GtkWidget*>(widget));
    // The same object serves in two roles: as handler it receives the command ids, as dialog it is
    // what the implementation destroys after a modal run.
    impl->set_handler(this);
    impl->set_dialog(this);
    m_impl = std::move(impl);
    XR_ASSERT_MSG(m_impl != nullptr, "dialog_impl_maemo != 0");
}

void XrDialogBase::set_display_mode(const int& mode)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_display_mode(mode);
}

// The controls are built first, so the window appears complete. The manager has to be told before
// the platform shows the window, because a modal show blocks until the user has answered.
void XrDialogBase::show(bool modal)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    create_controls();
    // looked up by name each time a dialog is shown or destroyed
    if (XrDialogManager* manager = XrDialogManager::get_instance()) {
        manager->register_dialog(this);
        manager->notify_dialog_shown(this);
    }
    // Must stay the last statement: after the modal run of a builder-made window this object has
    // been deleted.
    m_impl->show(modal);
}

// The dialog must have been created with new, and neither it nor its implementation may be touched
// after the call. The manager is told while the pointer is still valid.
void XrDialogBase::destroy()
{
    // looked up by name each time a dialog is shown or destroyed
    if (XrDialogManager* manager = XrDialogManager::get_instance()) {
        manager->unregister_dialog(this);
        manager->notify_dialog_closed();
    }
    delete this;
}

// Only the window is hidden here; the dialog object stays. In a modal run of a builder-made
// window, show destroys the dialog once the run has ended.
void XrDialogBase::hide()
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->hide();
}

void XrDialogBase::set_title(const XrString& title)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_title(title);
}

void XrDialogBase::set_icon(int bitmap_id)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_icon(bitmap_id);
}

void XrDialogBase::set_focused_control(void** native)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_focused_control(native);
}

// A control must already have its native widget; a null control clears the focus setting. A bare
// nullptr fits both overloads and does not compile, so callers need a typed null pointer.
void XrDialogBase::set_focused_control(XrControlBase* control)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    if (control != nullptr) {
        XR_ASSERT(control->get_control());
        m_impl->set_focused_control(control->get_control());
    } else {
        m_impl->set_focused_control(nullptr);
    }
}

// The GTK implementation uses neither page nor owned; whether it deletes the control depends on
// the kind of window.
void XrDialogBase::add_control(const int& page, XrControlBase* control, bool owned)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->add_control(page, control, owned);
}

void XrDialogBase::add_page(int page, const XrString& title, int bitmap_id)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->add_page(page, title, bitmap_id);
}

void XrDialogBase::set_bitmap(int bitmap_id)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_bitmap(bitmap_id);
}

void XrDialogBase::set_page_mode(int mode)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_page_mode(mode);
}

void XrDialogBase::set_draw_focus_rect(bool draw)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_draw_focus_rect(draw);
}

void XrDialogBase::relayout()
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->relayout();
}

void XrDialogBase::redraw()
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->redraw();
}

void XrDialogBase::set_scrolling_enabled(bool enabled)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_scrolling_enabled(enabled);
}

void XrDialogBase::add_command_group(int index, const XrString& name)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->add_command_group(index, name);
}

void XrDialogBase::set_command_group_name(int index, const XrString& name)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_command_group_name(index, name);
}

void XrDialogBase::add_command(int id, const XrString& text, const XrString& secondary, XrCommand::CommandType type,
                               int parameter)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->add_command(id, text, secondary, type, parameter);
}

void XrDialogBase::add_command(int id, const XrString& text, XrCommand::CommandType type, int parameter)
{
    add_command(id, text, XrString(), type, parameter);
}

void XrDialogBase::add_command(const XrCommand& command)
{
    add_command(command.get_id(), command.get_text(), command.get_secondary_text(), command.get_type(),
                command.get_parameter());
}

// The GTK implementation adds no button for a close command; use add_command where an own window
// needs one.
void XrDialogBase::add_close_command(int id, XrCommand::CommandType type)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->add_close_command(id, type);
}

void XrDialogBase::remove_command(int id)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->remove_command(id);
}

void XrDialogBase::set_command_text(int id, const XrString& text, const XrString& secondary)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_command_text(id, text, secondary);
}

void XrDialogBase::set_default_command(int id)
{
    XR_ASSERT_MSG(m_impl, "dialog_impl");
    m_impl->set_default_command(id);
}
