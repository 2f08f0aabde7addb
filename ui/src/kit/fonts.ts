// IBM Plex Sans in the three weights the pages use; each sheet carries the six subsets
// (Cyrillic, Cyrillic extended, Greek, Latin, Latin extended, Vietnamese) as WOFF2 and WOFF.
import "@fontsource/ibm-plex-sans/400.css";
import "@fontsource/ibm-plex-sans/500.css";
import "@fontsource/ibm-plex-sans/600.css";
