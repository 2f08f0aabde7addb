// The window page's first script. The build writes it into the page's HTML, ahead of the style
// sheets and the entry's file (vite.config.ts), so it runs while the HTML is read: the core
// connection opens and the first requests leave while the page's files are still on their way,
// and the page's first read of its storage falls in that wait too. The entry takes the requests
// over (first.ts). Its modules are copies of the entry's own, so none of them may keep state that
// the page's copy would need to share.
import { firstRequests, leaveStartedRequests } from "./first-requests";

leaveStartedRequests(firstRequests());
