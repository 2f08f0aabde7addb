/* Times TA-Lib's C functions on the bar set the indicator benchmark writes, one line per
 * indicator: "<id> <median ms> <best ms>". Each timed run allocates its output buffers, as computing a
 * fresh indicator in the web application does, so both sides pay for their results. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include "ta_libc.h"

/* Loads a binary file of bar columns into memory, then times TA-Lib calls over the whole series,
   one named job per indicator. The column pointers and the bar count are set once in main and only
   read after that. The two ints that receive TA-Lib's first bar index and output count are shared
   by the jobs and overwritten by nearly every call, so a job must use them before its next call
   replaces them. Jobs run one after another on a single thread, which is what makes that sharing
   workable. */
static int n;
static double *open_, *high_, *low_, *close_, *volume_;
static int beg, nb;
static const char *only;

/* The clock's zero point is arbitrary, so only the difference of two readings means anything. */
static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* Sized for all n bars although most indicators return fewer: TA-Lib packs its results from index
   0, and result i belongs to bar beg + i. The caller frees the buffer. */
static double *buf(void) { return (double *)malloc(sizeof(double) * (size_t)n); }

/* Orders doubles ascending for qsort. Returning x - y instead would truncate to int, so times 0.4
   ms apart would compare as equal. */
static int cmp(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

/* TA-Lib takes an inclusive end index, hence the last bar and not the count. */
#define E (n - 1)
/* An odd count gives a true middle: after sorting, t[7 / 2] is t[3], with three runs on either
   side, and t[0] is the fastest. */
#define RUNS 7
/* The body is variadic because braces do not shield commas from the preprocessor; __VA_ARGS__
   joins the pieces again. The break leaves the do-while, so a job whose id was not asked for costs
   nothing and prints nothing. Allocation and freeing inside the body fall within the timed span. */
#define JOB(id, ...)                                              \
  do {                                                            \
    if (only && strcmp(only, id) != 0) break;                     \
    double t[RUNS];                                               \
    for (int r = 0; r < RUNS; r++) {                              \
      double t0 = now_ms();                                       \
      __VA_ARGS__;                                                \
      t[r] = now_ms() - t0;                                       \
    }                                                             \
    qsort(t, RUNS, sizeof(double), cmp);                          \
    printf("%s %.3f %.3f\n", id, t[RUNS / 2], t[0]);              \
    fflush(stdout);                                               \
  } while (0)

/* Returns 2 on missing arguments and 1 when the file cannot be opened or read in full. An ID that
   matches no job prints nothing and still returns 0. */
int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: talib_bench BARS_FILE [ID]\n");
    return 2;
  }
  only = argc > 2 ? argv[2] : NULL;
  FILE *f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  /* Five columns of doubles share the file, so 4,000,000 bytes give 500,000 values and 100,000
     bars. */
  n = (int)(size / (long)sizeof(double) / 5);
  double *all = malloc((size_t)size);
  if (fread(all, 1, (size_t)size, f) != (size_t)size) return 1;
  fclose(f);
  /* The columns lie one after another, not interleaved by bar. All five pointers point into the
     one block, so it must outlive the last job and is freed once, through its start. */
  open_ = all;
  high_ = all + n;
  low_ = all + 2 * (size_t)n;
  close_ = all + 3 * (size_t)n;
  volume_ = all + 4 * (size_t)n;
  TA_Initialize();

  JOB("sma", { double *o = buf(); TA_SMA(0, E, close_, 20, &beg, &nb, o); free(o); });
  JOB("ema", { double *o = buf(); TA_EMA(0, E, close_, 20, &beg, &nb, o); free(o); });
  JOB("wma", { double *o = buf(); TA_WMA(0, E, close_, 20, &beg, &nb, o); free(o); });
  JOB("bb", {
    double *u = buf(), *m = buf(), *l = buf();
    TA_BBANDS(0, E, close_, 20, 2, 2, TA_MAType_SMA, &beg, &nb, u, m, l);
    free(u); free(m); free(l);
  });
  /* Both passes use a 20-bar window, so they agree on beg (19) and nb (n - 19), and u[i] and l[i]
     describe the same bar. */
  JOB("donchian", {
    double *u = buf(), *m = buf(), *l = buf();
    TA_MAX(0, E, high_, 20, &beg, &nb, u);
    TA_MIN(0, E, low_, 20, &beg, &nb, l);
    for (int i = 0; i < nb; i++) m[i] = (u[i] + l[i]) / 2;
    free(u); free(m); free(l);
  });
  JOB("psar", { double *o = buf(); TA_SAR(0, E, high_, low_, 0.02, 0.2, &beg, &nb, o); free(o); });
  JOB("volume", { double *o = buf(); TA_SMA(0, E, volume_, 20, &beg, &nb, o); free(o); });
  JOB("rsi", { double *o = buf(); TA_RSI(0, E, close_, 14, &beg, &nb, o); free(o); });
  JOB("macd", {
    double *a = buf(), *b = buf(), *c = buf();
    TA_MACD(0, E, close_, 12, 26, 9, &beg, &nb, a, b, c);
    free(a); free(b); free(c);
  });
  JOB("stoch", {
    double *a = buf(), *b = buf();
    TA_STOCH(0, E, high_, low_, close_, 14, 3, TA_MAType_SMA, 3, TA_MAType_SMA, &beg, &nb, a, b);
    free(a); free(b);
  });
  JOB("atr", { double *o = buf(); TA_ATR(0, E, high_, low_, close_, 14, &beg, &nb, o); free(o); });
  JOB("cci", { double *o = buf(); TA_CCI(0, E, high_, low_, close_, 20, &beg, &nb, o); free(o); });
  /* Three separate calls, each walking the bars again; their combined time is what is reported. */
  JOB("adx", {
    double *a = buf(), *b = buf(), *c = buf();
    TA_ADX(0, E, high_, low_, close_, 14, &beg, &nb, a);
    TA_PLUS_DI(0, E, high_, low_, close_, 14, &beg, &nb, b);
    TA_MINUS_DI(0, E, high_, low_, close_, 14, &beg, &nb, c);
    free(a); free(b); free(c);
  });
  JOB("obv", { double *o = buf(); TA_OBV(0, E, close_, volume_, &beg, &nb, o); free(o); });
  JOB("roc", { double *o = buf(); TA_ROC(0, E, close_, 9, &beg, &nb, o); free(o); });
  JOB("dema", { double *o = buf(); TA_DEMA(0, E, close_, 9, &beg, &nb, o); free(o); });
  JOB("tema", { double *o = buf(); TA_TEMA(0, E, close_, 9, &beg, &nb, o); free(o); });
  JOB("lsma", { double *o = buf(); TA_LINEARREG(0, E, close_, 25, &beg, &nb, o); free(o); });
  /* Times just the two averages; no search for crossings is included. */
  JOB("macross", {
    double *a = buf(), *b = buf();
    TA_EMA(0, E, close_, 9, &beg, &nb, a);
    TA_EMA(0, E, close_, 21, &beg, &nb, b);
    free(a); free(b);
  });
  JOB("kc", {
    double *b = buf(), *a = buf(), *u = buf(), *l = buf();
    int b2, n2;
    TA_EMA(0, E, close_, 20, &beg, &nb, b);
    TA_ATR(0, E, high_, low_, close_, 10, &b2, &n2, a);
    for (int i = 0; i < n2 && i < nb; i++) { u[i] = b[i] + 2 * a[i]; l[i] = b[i] - 2 * a[i]; }
    free(b); free(a); free(u); free(l);
  });
  /* Bands lie 10% either side of the average: an average of 100 gives 110 and 90. */
  JOB("env", {
    double *b = buf(), *u = buf(), *l = buf();
    TA_SMA(0, E, close_, 20, &beg, &nb, b);
    for (int i = 0; i < nb; i++) { u[i] = b[i] * 1.1; l[i] = b[i] * 0.9; }
    free(b); free(u); free(l);
  });
  JOB("ichimoku", {
    double *a = buf(), *b = buf(), *c = buf(), *d = buf(), *e = buf();
    TA_MIDPRICE(0, E, high_, low_, 9, &beg, &nb, a);
    TA_MIDPRICE(0, E, high_, low_, 26, &beg, &nb, b);
    TA_MIDPRICE(0, E, high_, low_, 52, &beg, &nb, c);
    memcpy(d, close_, sizeof(double) * (size_t)n);
    for (int i = 0; i < nb; i++) e[i] = (a[i] + b[i]) / 2;
    free(a); free(b); free(c); free(d); free(e);
  });
  JOB("willr", { double *o = buf(); TA_WILLR(0, E, high_, low_, close_, 14, &beg, &nb, o); free(o); });
  /* The RSI output stands in for high, low and close alike. With 1,000 bars the 14-bar RSI yields
     986 values, so the second call covers 0 to 985. Its end index is passed by value, so letting
     the same call overwrite nb does no harm. */
  JOB("stochrsi", {
    double *r = buf(), *a = buf(), *b = buf();
    TA_RSI(0, E, close_, 14, &beg, &nb, r);
    TA_STOCH(0, nb - 1, r, r, r, 14, 3, TA_MAType_SMA, 3, TA_MAType_SMA, &beg, &nb, a, b);
    free(r); free(a); free(b);
  });
  JOB("mom", { double *o = buf(); TA_MOM(0, E, close_, 10, &beg, &nb, o); free(o); });
  JOB("trix", { double *o = buf(); TA_TRIX(0, E, close_, 18, &beg, &nb, o); free(o); });
  JOB("uo", { double *o = buf(); TA_ULTOSC(0, E, high_, low_, close_, 7, 14, 28, &beg, &nb, o); free(o); });
  JOB("aroon", {
    double *a = buf(), *b = buf();
    TA_AROON(0, E, high_, low_, 14, &beg, &nb, a, b);
    free(a); free(b);
  });
  JOB("cmo", { double *o = buf(); TA_CMO(0, E, close_, 9, &beg, &nb, o); free(o); });
  /* The signal average runs over the packed PPO values, so b2 is an offset into p and not a bar
     number. With 9 periods b2 is 8, and h[0] pairs p[8] with s[0]. */
  JOB("ppo", {
    double *p = buf(), *s = buf(), *h = buf();
    TA_PPO(0, E, close_, 12, 26, TA_MAType_EMA, &beg, &nb, p);
    int b2, n2;
    TA_EMA(0, nb - 1, p, 9, &b2, &n2, s);
    for (int i = 0; i < n2; i++) h[i] = p[i + b2] - s[i];
    free(p); free(s); free(h);
  });
  JOB("bop", { double *o = buf(); TA_BOP(0, E, open_, high_, low_, close_, &beg, &nb, o); free(o); });
  /* Here beg maps a packed result back to its bar: with beg 19, result 0 uses close_[19]. The
     width is taken before u[i] is overwritten, and a flat window, where the bands meet, gives 0
     instead of a division by zero. */
  JOB("bbpct", {
    double *u = buf(), *m = buf(), *l = buf();
    TA_BBANDS(0, E, close_, 20, 2, 2, TA_MAType_SMA, &beg, &nb, u, m, l);
    for (int i = 0; i < nb; i++) { double w = u[i] - l[i]; u[i] = w > 0 ? (close_[i + beg] - l[i]) / w : 0; }
    free(u); free(m); free(l);
  });
  JOB("bbw", {
    double *u = buf(), *m = buf(), *l = buf();
    TA_BBANDS(0, E, close_, 20, 2, 2, TA_MAType_SMA, &beg, &nb, u, m, l);
    for (int i = 0; i < nb; i++) u[i] = (u[i] - l[i]) / m[i];
    free(u); free(m); free(l);
  });
  JOB("stddev", { double *o = buf(); TA_STDDEV(0, E, close_, 20, 1, &beg, &nb, o); free(o); });
  JOB("mfi", { double *o = buf(); TA_MFI(0, E, high_, low_, close_, volume_, 14, &beg, &nb, o); free(o); });
  JOB("adl", { double *o = buf(); TA_AD(0, E, high_, low_, close_, volume_, &beg, &nb, o); free(o); });
  JOB("chaikin", { double *o = buf(); TA_ADOSC(0, E, high_, low_, close_, volume_, 3, 10, &beg, &nb, o); free(o); });

  TA_Shutdown();
  free(all);
  return 0;
}
