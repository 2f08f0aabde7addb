// The flag and coin pictures the application holds, taken from the packages made for them
// (square country flags; the colour set of coin marks). The bundler turns each into an address.
// Generated list: one import per held picture, so nothing else of either package is shipped.

import flag_au from "flag-icons/flags/1x1/au.svg?url";
import flag_br from "flag-icons/flags/1x1/br.svg?url";
import flag_ca from "flag-icons/flags/1x1/ca.svg?url";
import flag_ch from "flag-icons/flags/1x1/ch.svg?url";
import flag_cn from "flag-icons/flags/1x1/cn.svg?url";
import flag_cz from "flag-icons/flags/1x1/cz.svg?url";
import flag_de from "flag-icons/flags/1x1/de.svg?url";
import flag_dk from "flag-icons/flags/1x1/dk.svg?url";
import flag_es from "flag-icons/flags/1x1/es.svg?url";
import flag_eu from "flag-icons/flags/1x1/eu.svg?url";
import flag_fr from "flag-icons/flags/1x1/fr.svg?url";
import flag_gb from "flag-icons/flags/1x1/gb.svg?url";
import flag_hk from "flag-icons/flags/1x1/hk.svg?url";
import flag_hu from "flag-icons/flags/1x1/hu.svg?url";
import flag_il from "flag-icons/flags/1x1/il.svg?url";
import flag_in from "flag-icons/flags/1x1/in.svg?url";
import flag_it from "flag-icons/flags/1x1/it.svg?url";
import flag_jp from "flag-icons/flags/1x1/jp.svg?url";
import flag_kr from "flag-icons/flags/1x1/kr.svg?url";
import flag_mx from "flag-icons/flags/1x1/mx.svg?url";
import flag_nl from "flag-icons/flags/1x1/nl.svg?url";
import flag_no from "flag-icons/flags/1x1/no.svg?url";
import flag_nz from "flag-icons/flags/1x1/nz.svg?url";
import flag_pl from "flag-icons/flags/1x1/pl.svg?url";
import flag_se from "flag-icons/flags/1x1/se.svg?url";
import flag_sg from "flag-icons/flags/1x1/sg.svg?url";
import flag_th from "flag-icons/flags/1x1/th.svg?url";
import flag_tr from "flag-icons/flags/1x1/tr.svg?url";
import flag_us from "flag-icons/flags/1x1/us.svg?url";
import flag_za from "flag-icons/flags/1x1/za.svg?url";
import coin_ada from "cryptocurrency-icons/svg/color/ada.svg?url";
import coin_atom from "cryptocurrency-icons/svg/color/atom.svg?url";
import coin_avax from "cryptocurrency-icons/svg/color/avax.svg?url";
import coin_bch from "cryptocurrency-icons/svg/color/bch.svg?url";
import coin_bnb from "cryptocurrency-icons/svg/color/bnb.svg?url";
import coin_btc from "cryptocurrency-icons/svg/color/btc.svg?url";
import coin_dash from "cryptocurrency-icons/svg/color/dash.svg?url";
import coin_doge from "cryptocurrency-icons/svg/color/doge.svg?url";
import coin_dot from "cryptocurrency-icons/svg/color/dot.svg?url";
import coin_eos from "cryptocurrency-icons/svg/color/eos.svg?url";
import coin_etc from "cryptocurrency-icons/svg/color/etc.svg?url";
import coin_eth from "cryptocurrency-icons/svg/color/eth.svg?url";
import coin_link from "cryptocurrency-icons/svg/color/link.svg?url";
import coin_ltc from "cryptocurrency-icons/svg/color/ltc.svg?url";
import coin_matic from "cryptocurrency-icons/svg/color/matic.svg?url";
import coin_neo from "cryptocurrency-icons/svg/color/neo.svg?url";
import coin_sol from "cryptocurrency-icons/svg/color/sol.svg?url";
import coin_trx from "cryptocurrency-icons/svg/color/trx.svg?url";
import coin_uni from "cryptocurrency-icons/svg/color/uni.svg?url";
import coin_usdt from "cryptocurrency-icons/svg/color/usdt.svg?url";
import coin_xlm from "cryptocurrency-icons/svg/color/xlm.svg?url";
import coin_xmr from "cryptocurrency-icons/svg/color/xmr.svg?url";
import coin_xrp from "cryptocurrency-icons/svg/color/xrp.svg?url";
import coin_zec from "cryptocurrency-icons/svg/color/zec.svg?url";

export const flagPictures: Readonly<Record<string, string>> = Object.freeze({
  au: flag_au, br: flag_br, ca: flag_ca, ch: flag_ch, cn: flag_cn, cz: flag_cz, de: flag_de, dk: flag_dk, es: flag_es, eu: flag_eu, fr: flag_fr, gb: flag_gb, hk: flag_hk, hu: flag_hu, il: flag_il, in: flag_in, it: flag_it, jp: flag_jp, kr: flag_kr, mx: flag_mx, nl: flag_nl, no: flag_no, nz: flag_nz, pl: flag_pl, se: flag_se, sg: flag_sg, th: flag_th, tr: flag_tr, us: flag_us, za: flag_za,
});
export const coinPictures: Readonly<Record<string, string>> = Object.freeze({
  ada: coin_ada, atom: coin_atom, avax: coin_avax, bch: coin_bch, bnb: coin_bnb, btc: coin_btc, dash: coin_dash, doge: coin_doge, dot: coin_dot, eos: coin_eos, etc: coin_etc, eth: coin_eth, link: coin_link, ltc: coin_ltc, matic: coin_matic, neo: coin_neo, sol: coin_sol, trx: coin_trx, uni: coin_uni, usdt: coin_usdt, xlm: coin_xlm, xmr: coin_xmr, xrp: coin_xrp, zec: coin_zec,
});
