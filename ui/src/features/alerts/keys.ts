// Where the page's alerts are kept in its storage.

export const ALERTS_KEY = "zentavira.alerts.v1";
