// The small shared pieces of every page: date texts, popups and menus, icons.
export { formatClock, formatDate, DEFAULT_DATE_LOOK, type DateLook } from "../base/format";
export { Popup, type PopupProps } from "./Popup";
export { MenuList, type MenuAction, type MenuListProps } from "./MenuList";
export { ContextMenu, MenuButton, type ContextMenuProps, type MenuButtonProps } from "./menus";
export { Select, type SelectOption, type SelectProps } from "./Select";
export { NumberInput, numberText, readNumber, type NumberInputProps } from "./NumberInput";
export { ColorPicker, addRecentColor, isColorCode, PALETTE, RECENT_COLORS_KEY, readRecent, withRecent, type ColorPickerProps } from "./ColorPicker";
export { Icon, Glyph } from "./Icon";
export { iconSet } from "./icon-set";
export { AboutDialog, PRODUCT_VERSION, DEVELOPER_NAME, DEVELOPER_SITE, type AboutDialogProps } from "./AboutDialog";
export { SymbolIcon } from "./SymbolIcon";
export { logoUrl } from "./logo";
export { withinLayer } from "./layers";
export { BrokerLogo, BrokerLogoProvider, createBrokerLogos, monogram, monogramColour, brandOf, type BrokerLogos, type BrokerLogoDeps } from "./BrokerLogo";
export { NameDialog, type NameRequest } from "./NameDialog";
export { VisibilityEditor, type VisibilityEditorProps } from "./VisibilityEditor";
export { setUnitRange, switchUnit, unitRange } from "./visibility";
export { dialogEscape, followDialogFlag } from "./dialogs";
