// Creates the main window and its controls, lays them out for the monitor's resolution and
// dispatches messages and notifications to small handlers.
#include "viewer_window.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "offered_code_pages.h"
#include "viewer_texts.h"
#include "vondview_resource_ids.h"
#include "wide_text.h"

namespace vondview {
namespace {

constexpr wchar_t kWindowClass[] = L"VondviewMain";
constexpr int kFilterId = 200;
constexpr int kTreeId = 201;
constexpr int kListId = 202;
constexpr int kStatusId = 203;
constexpr int kPreviewId = 204;
// Milliseconds the filter timer waits; each edit restarts it, so the filter applies 300 ms after
// typing stops.
constexpr UINT kFilterDelay = 300;

// GetDpiForWindow where the system has it (Windows 10 and Wine), else the screen's.
UINT dpi_of(HWND window)
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // Looked up once, by name, so the program still starts where user32 lacks the function.
    static const auto get_dpi = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    // A null window, or a zero result, falls back to the screen's vertical resolution.
    if (get_dpi != nullptr && window != nullptr)
        if (UINT dpi = get_dpi(window); dpi != 0)
            return dpi;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi);
}

HFONT message_font(UINT dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // The metrics are those of the system's resolution; the window's may differ.
    HDC screen = GetDC(nullptr);
    const int system_dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Rescales the height to the window's resolution: -12 with a 96 dpi system and a 144 dpi
    // window becomes -18.
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), system_dpi);
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

}  // namespace

ViewerWindow::ViewerWindow(Prompts& prompts) : prompts_(prompts) {}

ViewerWindow::~ViewerWindow()
{
    // The job is told to stop and is waited for before anything it might use is destroyed.
    job_.cancel = true;
    job_.join();
    if (window_ != nullptr)
        DestroyWindow(window_);
    if (font_ != nullptr)
        DeleteObject(font_);
    if (accelerators_ != nullptr)
        DestroyAcceleratorTable(accelerators_);
    if (!temporary_root_.empty()) {
        // The copies opened with the system go with the window; the double NUL ends the list.
        std::wstring from = temporary_root_ + L'\0';
        SHFILEOPSTRUCTW operation{};
        operation.wFunc = FO_DELETE;
        operation.pFrom = from.c_str();
        // With FOF_NO_UI, the folder and everything in it are deleted with no confirmation or
        // progress shown.
        operation.fFlags = FOF_NO_UI;
        SHFileOperationW(&operation);
    }
}

bool ViewerWindow::create(HINSTANCE instance)
{
    instance_ = instance;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VONDVIEW));
    window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_VONDVIEW), IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), 0));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour is given as a class brush by its index plus one.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
    window_class.lpszClassName = kWindowClass;
    RegisterClassExW(&window_class);  // fails harmlessly when a second window registers it again
    // No window exists yet, so the first size uses the screen's resolution: 900 by 600 at 96 dpi,
    // 1350 by 900 at 144.
    const UINT dpi = dpi_of(nullptr);
    // `this` travels in the create parameters so that procedure can bind the window to this
    // object.
    return CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, kWindowClass, text(IDS_APP_TITLE).c_str(),
                           WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, MulDiv(900, static_cast<int>(dpi), 96),
                           MulDiv(600, static_cast<int>(dpi), 96), nullptr, nullptr, instance, this) != nullptr;
}

LRESULT CALLBACK ViewerWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<ViewerWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        // window_ is set here, before CreateWindowExW returns, because on_create runs during
        // creation and needs it.
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<ViewerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, find no object and get the
    // default handling.
    if (self == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    // On the last message the binding is removed and window_ is cleared, so the destructor does
    // not destroy a window that is already gone and no later message reaches the object.
    if (message == WM_NCDESTROY) {
        self->window_ = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle_message(message, wparam, lparam);
}

LRESULT ViewerWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        on_create();
        return 0;
    case WM_SIZE:
        layout();
        return 0;
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        // The smallest size the user can drag to, 480 by 320 at 96 dpi, scaled to the current
        // resolution.
        limits->ptMinTrackSize = {scaled(480), scaled(320)};
        return 0;
    }
    case WM_DPICHANGED: {
        // HIWORD holds the new vertical dpi. Fonts and columns are rescaled before the window
        // takes the rectangle the system suggests.
        apply_dpi(HIWORD(wparam));
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_NOTIFY:
        return on_notify(reinterpret_cast<NMHDR*>(lparam));
    case WM_COMMAND:
        on_command(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
        return 0;
    case WM_CONTEXTMENU:
        // Only the list has its own menu; a right-click elsewhere goes to the default handling.
        if (reinterpret_cast<HWND>(wparam) == list_) {
            show_list_menu(lparam);
            return 0;
        }
        return DefWindowProcW(window_, message, wparam, lparam);
    case WM_DROPFILES:
        on_dropped_files(reinterpret_cast<HDROP>(wparam));
        return 0;
    case WM_TIMER:
        on_timer(wparam);
        return 0;
    case kJobDoneMessage:
        on_job_done();
        return 0;
    case kSelectionChangedMessage:
        // The flag is cleared before the work, so a later selection change may post the message
        // again.
        selection_message_posted_ = false;
        update_selection_status();
        preview_selection();
        return 0;
    case WM_CLOSE:
        if (busy()) {
            job_.cancel = true;  // closes once the job has stopped
            close_when_job_ends_ = true;
            return 0;
        }
        DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        // Posts WM_QUIT so that the thread's message loop ends.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window_, message, wparam, lparam);
    }
}

void ViewerWindow::on_create()
{
    // The window exists now, so its own resolution can be asked for instead of the screen's.
    dpi_ = dpi_of(window_);
    // Controls are made with zero size; the call to layout at the end of apply_dpi places them.
    filter_label_ = CreateWindowExW(0, L"STATIC", text(IDS_FILTER_LABEL).c_str(), WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE,
                                    0, 0, 0, 0, window_, nullptr, instance_, nullptr);
    filter_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0,
                              0, 0, window_, reinterpret_cast<HMENU>(kFilterId), instance_, nullptr);
    SendMessageW(filter_, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(text(IDS_FILTER_CUE).c_str()));
    tree_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                TVS_SHOWSELALWAYS,
                            0, 0, 0, 0, window_, reinterpret_cast<HMENU>(kTreeId), instance_, nullptr);
    // LVS_OWNERDATA makes the list virtual: it holds no rows of its own and asks for each row's
    // text through notifications.
    list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0,
                            0, 0, window_, reinterpret_cast<HMENU>(kListId), instance_, nullptr);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_HEADERDRAGDROP);
    // The pane may fail to be made, so its uses here check it for null.
    preview_ = PreviewPane::create(window_, kPreviewId);
    if (preview_ != nullptr) {
        // Its text is reached by Tab too, for the keys that scroll it.
        SetWindowLongPtrW(preview_->window(), GWL_EXSTYLE,
                          GetWindowLongPtrW(preview_->window(), GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
        SetWindowLongPtrW(preview_->text_box(), GWL_STYLE,
                          GetWindowLongPtrW(preview_->text_box(), GWL_STYLE) | WS_TABSTOP);
    }
    status_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, window_,
                              reinterpret_cast<HMENU>(kStatusId), instance_, nullptr);
    set_up_columns();
    build_menu();
    build_accelerators();
    // apply_dpi comes after all controls and columns exist, since it sets their font and column
    // widths and lays them out.
    apply_dpi(dpi_);
    update_status();
    update_menu_state();
}

void ViewerWindow::build_menu()
{
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, IDM_OPEN, text(IDS_MENU_OPEN).c_str());
    AppendMenuW(file, MF_STRING, IDM_OPEN_ENTRY, text(IDS_MENU_OPEN_ENTRY).c_str());
    AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(file, MF_STRING, IDM_EXTRACT, text(IDS_MENU_EXTRACT).c_str());
    AppendMenuW(file, MF_STRING, IDM_TEST, text(IDS_MENU_TEST).c_str());
    AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(file, MF_STRING, IDM_EXIT, text(IDS_MENU_EXIT).c_str());
    HMENU edit = CreatePopupMenu();
    AppendMenuW(edit, MF_STRING, IDM_ADD_FILES, text(IDS_MENU_ADD_FILES).c_str());
    AppendMenuW(edit, MF_STRING, IDM_ADD_FOLDER, text(IDS_MENU_ADD_FOLDER).c_str());
    AppendMenuW(edit, MF_STRING, IDM_REPLACE, text(IDS_MENU_REPLACE).c_str());
    AppendMenuW(edit, MF_STRING, IDM_DELETE, text(IDS_MENU_DELETE).c_str());
    AppendMenuW(edit, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(edit, MF_STRING, IDM_SELECT_ALL, text(IDS_MENU_SELECT_ALL).c_str());
    AppendMenuW(edit, MF_STRING, IDM_FIND, text(IDS_MENU_FIND).c_str());
    AppendMenuW(edit, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(edit, MF_STRING, IDM_IN_PLACE, text(IDS_MENU_IN_PLACE).c_str());
    HMENU view = CreatePopupMenu();
    code_page_menu_ = CreatePopupMenu();
    AppendMenuW(code_page_menu_, MF_STRING, IDM_CODE_PAGE_FIRST, text(IDS_CODE_PAGE_AS_STORED).c_str());
    // The first command means names as stored, and each offered code page follows with the next
    // number, so the i-th offered page (from 0) gets IDM_CODE_PAGE_FIRST + 1 + i.
    UINT command = IDM_CODE_PAGE_FIRST + 1;
    for (const OfferedCodePage& page : kOfferedCodePages)
        AppendMenuW(code_page_menu_, MF_STRING, command++, page.label);
    // The radio marks span all code page commands and start on names as stored, which matches
    // code_page_ being empty at first.
    CheckMenuRadioItem(code_page_menu_, IDM_CODE_PAGE_FIRST, command - 1, IDM_CODE_PAGE_FIRST, MF_BYCOMMAND);
    AppendMenuW(view, MF_STRING, IDM_UP, text(IDS_MENU_UP).c_str());
    AppendMenuW(view, MF_POPUP, reinterpret_cast<UINT_PTR>(code_page_menu_), text(IDS_MENU_CODE_PAGE).c_str());
    HMENU help = CreatePopupMenu();
    AppendMenuW(help, MF_STRING, IDM_ABOUT, text(IDS_MENU_ABOUT).c_str());
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), text(IDS_MENU_FILE).c_str());
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), text(IDS_MENU_EDIT).c_str());
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), text(IDS_MENU_VIEW).c_str());
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), text(IDS_MENU_HELP).c_str());
    SetMenu(window_, bar);
}

void ViewerWindow::build_accelerators()
{
    // Del, Backspace and Enter belong to the control that has the focus: the list handles them
    // itself, so that they still edit the filter's text there.
    ACCEL keys[] = {{FCONTROL | FVIRTKEY, 'O', IDM_OPEN},     {FVIRTKEY, VK_F5, IDM_EXTRACT},
                    {FCONTROL | FVIRTKEY, 'T', IDM_TEST},     {FCONTROL | FVIRTKEY, 'A', IDM_SELECT_ALL},
                    {FCONTROL | FVIRTKEY, 'F', IDM_FIND},     {FVIRTKEY, VK_F1, IDM_ABOUT}};
    accelerators_ = CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

void ViewerWindow::set_up_columns()
{
    const UINT names[] = {IDS_COLUMN_NAME, IDS_COLUMN_SIZE, IDS_COLUMN_PACKED, IDS_COLUMN_RATIO, IDS_COLUMN_STATE};
    for (int column = 0; column < static_cast<int>(std::size(names)); ++column) {
        std::wstring title = text(names[column]);
        LVCOLUMNW column_layout{};
        column_layout.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
        // Name and state are left-aligned; the size, packed and ratio columns are right-aligned
        // for their numbers.
        column_layout.fmt = column == 0 || column == 4 ? LVCFMT_LEFT : LVCFMT_RIGHT;
        // A first width only; apply_dpi sets the scaled widths.
        column_layout.cx = 80;
        column_layout.pszText = title.data();
        ListView_InsertColumn(list_, column, &column_layout);
    }
}

void ViewerWindow::apply_dpi(UINT dpi)
{
    dpi_ = dpi;
    if (font_ != nullptr)
        DeleteObject(font_);
    // A new message font is made for each resolution.
    font_ = message_font(dpi);
    for (HWND control : {filter_label_, filter_, tree_, list_, status_})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    // Column widths at 96 dpi, in column order: the name's 200 becomes 300 at 144 dpi.
    const int widths[] = {200, 80, 90, 56, 160};
    for (int column = 0; column < static_cast<int>(std::size(widths)); ++column)
        ListView_SetColumnWidth(list_, column, scaled(widths[column]));
    layout();
}

void ViewerWindow::layout()
{
    // Until on_create has made the status bar, there is nothing to lay out.
    if (status_ == nullptr)
        return;
    // The status bar sizes itself to its parent on WM_SIZE, and its new height is read below.
    SendMessageW(status_, WM_SIZE, 0, 0);
    RECT client{};
    GetClientRect(window_, &client);
    RECT bar{};
    GetWindowRect(status_, &bar);
    const int status_height = bar.bottom - bar.top;
    const int width = client.right;
    // Two status parts: the first ends at three fifths of the width, and the second (-1) runs to
    // the right edge.
    const int parts[] = {width * 3 / 5, -1};
    SendMessageW(status_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    const int gap = scaled(4);
    const int line = scaled(24);
    const int label_width = scaled(64);
    MoveWindow(filter_label_, gap, gap, label_width, line, TRUE);
    MoveWindow(filter_, gap + label_width, gap, std::max(width - label_width - 2 * gap, 0), line, TRUE);
    const int top = line + 2 * gap;
    // Clamped at zero, so a very small window gives empty controls rather than negative sizes.
    const int height = std::max(static_cast<int>(client.bottom) - top - status_height, 0);
    // Across a 900 pixel client, the tree takes 180, the preview 200 and the list the 520 between
    // them.
    const int tree_width = width / 5;
    const int preview_width = width * 2 / 9;
    MoveWindow(tree_, 0, top, tree_width, height, TRUE);
    MoveWindow(list_, tree_width, top, std::max(width - tree_width - preview_width, 0), height, TRUE);
    if (preview_ != nullptr)
        MoveWindow(preview_->window(), width - preview_width, top, preview_width, height, TRUE);
}

bool ViewerWindow::pre_translate(MSG& message)
{
    if (window_ == nullptr)
        return false;
    // In the filter box, Ctrl+A selects its text rather than the entries.
    const bool in_filter = message.hwnd == filter_;
    // Accelerators apply only while this window is in front, and never to Ctrl+A typed in the
    // filter box.
    if (!(in_filter && message.message == WM_KEYDOWN && message.wParam == 'A' && GetKeyState(VK_CONTROL) < 0) &&
        GetForegroundWindow() == window_ && TranslateAcceleratorW(window_, accelerators_, &message))
        return true;
    // The preview is a multi-line edit, which keeps Tab for itself: it moves on from there too.
    if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && preview_ != nullptr &&
        message.hwnd == preview_->text_box()) {
        // With Shift held, focus moves to the previous tab stop; otherwise it moves to the next.
        SetFocus(GetNextDlgTabItem(window_, message.hwnd, GetKeyState(VK_SHIFT) < 0));
        return true;
    }
    // The progress window gets its dialog keys first; then the main window handles Tab, the arrows
    // and Enter as a dialog would.
    if (progress_.handle() != nullptr && IsDialogMessageW(progress_.handle(), &message))
        return true;
    return IsDialogMessageW(window_, &message) != FALSE;
}

LRESULT ViewerWindow::on_notify(NMHDR* header)
{
    if (header->hwndFrom == list_)
        return on_list_notify(header);
    // Selection changes made while filling_tree_ is set come from filling the tree and are not
    // taken as the user choosing a folder. Each item's lParam holds its folder index.
    if (header->hwndFrom == tree_ && header->code == TVN_SELCHANGEDW && !filling_tree_) {
        const auto* change = reinterpret_cast<NMTREEVIEWW*>(header);
        show_folder(static_cast<int>(change->itemNew.lParam));
    }
    // Subfolders are added only when a folder is expanded, not when it collapses.
    if (header->hwndFrom == tree_ && header->code == TVN_ITEMEXPANDINGW) {
        const auto* change = reinterpret_cast<NMTREEVIEWW*>(header);
        if ((change->action & TVE_EXPAND) != 0)
            fill_tree_below(static_cast<int>(change->itemNew.lParam));
    }
    return 0;
}

void ViewerWindow::on_command(UINT id, UINT code, HWND control)
{
    // Each change restarts the filter timer, replacing a pending one with the same id; changes
    // made while setting_filter_text_ is set start none.
    if (control == filter_ && code == EN_CHANGE) {
        if (!setting_filter_text_)
            SetTimer(window_, kFilterTimer, kFilterDelay, nullptr);
        return;
    }
    if (busy())
        return;  // the window is disabled meanwhile; accelerators come here all the same
    // Commands from IDM_CODE_PAGE_FIRST to IDM_CODE_PAGE_LAST are the code page menu's items.
    if (id >= IDM_CODE_PAGE_FIRST && id <= IDM_CODE_PAGE_LAST) {
        select_code_page(id);
        return;
    }
    switch (id) {
    case IDOK:  // Enter, through the dialog keys: the focused control's default action
        // Enter in the filter applies it at once, without waiting for the timer; Enter in the list
        // opens the selection.
        if (GetFocus() == filter_)
            apply_filter();
        else if (GetFocus() == list_)
            open_selected();
        break;
    case IDM_OPEN:
        choose_and_open();
        break;
    case IDM_OPEN_ENTRY:
        open_selected();
        break;
    case IDM_EXTRACT:
        extract_selection();
        break;
    case IDM_TEST:
        test_package();
        break;
    case IDM_EXIT:
        // Goes through WM_CLOSE, the same path as the title bar's close button.
        PostMessageW(window_, WM_CLOSE, 0, 0);
        break;
    case IDM_ADD_FILES:
        choose_and_add_files();
        break;
    case IDM_ADD_FOLDER:
        choose_and_add_folder();
        break;
    case IDM_REPLACE:
        replace_selected();
        break;
    case IDM_DELETE:
        delete_selected();
        break;
    case IDM_SELECT_ALL:
        // Index -1 sets the state on every row of the list.
        ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
        SetFocus(list_);
        break;
    case IDM_FIND:
        SetFocus(filter_);
        // The range 0 to -1 selects the filter's whole text, so typing replaces it.
        SendMessageW(filter_, EM_SETSEL, 0, -1);
        break;
    case IDM_IN_PLACE:
        in_place_ = !in_place_;
        // The check mark follows in_place_, which starts unchecked.
        CheckMenuItem(GetMenu(window_), IDM_IN_PLACE, in_place_ ? MF_CHECKED : MF_UNCHECKED);
        break;
    case IDM_UP:
        go_up();
        break;
    case IDM_ABOUT:
        show_about();
        break;
    default:
        break;
    }
}

void ViewerWindow::show_list_menu(LPARAM at)
{
    if (package_ == nullptr || busy())
        return;
    POINT where{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    if (at == -1) {  // from the keyboard (Shift+F10, the menu key): at the focused row
        RECT row{};
        const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
        // With no focused row, the rectangle stays zero and the menu opens at the list's top-left
        // corner.
        if (focused >= 0)
            ListView_GetItemRect(list_, focused, &row, LVIR_LABEL);
        where = {row.left, row.bottom};
        ClientToScreen(list_, &where);
    }
    HMENU menu = CreatePopupMenu();
    for (const auto& [id, caption] : {std::pair{IDM_OPEN_ENTRY, IDS_MENU_OPEN_ENTRY}, {IDM_EXTRACT, IDS_MENU_EXTRACT},
                                      {IDM_REPLACE, IDS_MENU_REPLACE}, {IDM_DELETE, IDS_MENU_DELETE},
                                      {IDM_SELECT_ALL, IDS_MENU_SELECT_ALL}})
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), text(static_cast<UINT>(caption)).c_str());
    // With TPM_RETURNCMD the chosen command is returned instead of posted, or 0 when the menu is
    // dismissed; a chosen command then runs through on_command like a menu bar choice.
    const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, where.x, where.y, 0, window_, nullptr);
    DestroyMenu(menu);
    if (chosen != 0)
        on_command(static_cast<UINT>(chosen), 0, nullptr);
}

void ViewerWindow::on_timer(UINT_PTR timer)
{
    if (timer == kFilterTimer) {
        // Killed first, so the filter applies once per pause in typing rather than every 300 ms.
        KillTimer(window_, kFilterTimer);
        apply_filter();
    } else if (timer == kWatchTimer) {
        check_watched_copies();
    }
}

void ViewerWindow::on_dropped_files(HDROP drop)
{
    std::vector<std::wstring> paths;
    // 0xFFFFFFFF asks for the number of dropped paths.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        // The first query gives the length without the NUL. The buffer gets room for the NUL, then
        // shrinks to the copied length.
        std::wstring path(DragQueryFileW(drop, index, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, index, path.data(), static_cast<UINT>(path.size())));
        paths.push_back(path);
    }
    POINT at{};
    DragQueryPoint(drop, &at);
    // The drop's memory is released before any early return, so a drop made while busy is released
    // too.
    DragFinish(drop);
    if (paths.empty() || busy())
        return;
    // Files dropped on the list of an open package go into it; anything else opens a package.
    ClientToScreen(window_, &at);
    RECT list_area{};
    GetWindowRect(list_, &list_area);
    // Without an open package, or outside the list, only the first dropped path is opened.
    if (package_ != nullptr && PtInRect(&list_area, at))
        add_files(paths);
    else
        open_package(paths.front());
}

void ViewerWindow::update_menu_state()
{
    HMENU menu = GetMenu(window_);
    // Without a package, the commands listed here are grayed; they are enabled again once a
    // package is open.
    const UINT open = package_ != nullptr ? MF_ENABLED : MF_GRAYED;
    for (UINT id : {IDM_EXTRACT, IDM_TEST, IDM_ADD_FILES, IDM_ADD_FOLDER, IDM_REPLACE, IDM_DELETE, IDM_SELECT_ALL,
                    IDM_OPEN_ENTRY, IDM_UP})
        EnableMenuItem(menu, id, MF_BYCOMMAND | open);
}

bool ViewerWindow::open_package(const std::wstring& path)
{
    if (busy())
        return false;
    std::unique_ptr<vondrel::api::Package> opened;
    vondrel::api::OpenSettings settings;
    settings.code_page = code_page_;
    // Opens into a local pointer, so a failure keeps the package already shown.
    vondrel::api::Error error = vondrel::api::Package::open(utf8_from_wide(path), settings, opened);
    if (!error.ok()) {
        // Shows the window first, so the message has a visible owner.
        show_first();
        prompts_.tell(window_, text(IDS_CANNOT_OPEN, {path, wide_from_utf8(error.message())}), true);
        return false;
    }
    package_ = std::move(opened);
    package_path_ = path;
    package_stamp_ = {};
    // The size and time of writing at opening, compared later by package_unchanged_on_disk; zeroed
    // first so that a failed query leaves no old values.
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &package_stamp_);
    // The listing's second argument is true when a code page is chosen in the menu.
    listing_.load(package_, !code_page_.empty());
    // Each package gets a new lock; a drag of the previous package keeps its own lock through its
    // shared pointer.
    package_lock_ = std::make_shared<std::mutex>();
    // The title shows the file name after the last slash or backslash; with none, npos + 1 wraps
    // to 0 and the whole path is used.
    const std::wstring title = package_path_.substr(package_path_.find_last_of(L"\\/") + 1) + L" - " +
                               text(IDS_APP_TITLE);
    SetWindowTextW(window_, title.c_str());
    clear_filter_text();
    fill_tree();
    show_rows();
    update_status();
    update_menu_state();
    clear_preview();
    return true;
}

void ViewerWindow::show_first()
{
    // Only the first call shows the window; once it is visible, it is left as the user has it.
    if (IsWindowVisible(window_))
        return;
    ShowWindow(window_, first_show_command_);
    UpdateWindow(window_);
}

bool ViewerWindow::package_unchanged_on_disk() const
{
    WIN32_FILE_ATTRIBUTE_DATA now{};
    // A file whose attributes cannot be read counts as changed.
    if (!GetFileAttributesExW(package_path_.c_str(), GetFileExInfoStandard, &now))
        return false;
    // Unchanged means the same time of writing and the same 64-bit size, compared as its two
    // halves.
    return CompareFileTime(&now.ftLastWriteTime, &package_stamp_.ftLastWriteTime) == 0 &&
           now.nFileSizeLow == package_stamp_.nFileSizeLow && now.nFileSizeHigh == package_stamp_.nFileSizeHigh;
}

}  // namespace vondview
