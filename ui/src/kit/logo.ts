// The product logo's address, shared by the main page and the splash.
import logo from "./logo.svg";

export const logoUrl: string = logo;
