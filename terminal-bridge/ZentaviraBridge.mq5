//+------------------------------------------------------------------+
//| ZentaviraBridge.mq5                                               |
//| A service that connects this terminal to Zentavira over the       |
//| bridge pipe: it says hello with the terminal's identity, answers |
//| Zentavira's requests from the terminal's own data (symbols, bars, |
//| ticks, specifications, the economic calendar, indicator values),  |
//| pushes live ticks and bars for what is subscribed, reports its    |
//| status, and connects again whenever the pipe goes away.           |
//|                                                                   |
//| A service runs in its own thread: nothing here waits on the pipe. |
//| Reads take only the bytes the pipe already holds, an indicator    |
//| that is still calculating is looked at again on the next round,   |
//| and the loop sleeps a few milliseconds when there is nothing to   |
//| do. No DLL is imported.                                           |
//+------------------------------------------------------------------+
#ifdef __MQL5__
#property service
#property copyright   "Zentavira"
#property version     "4.00"
#property description "Connects this terminal to Zentavira over its bridge pipe."
#endif

#include "ZvFrames.mqh"

input int InpPollMs     = 5;     // Pause when there is nothing to do (ms)
input int InpLiveMs     = 250;   // Interval of live tick and bar pushes (ms)
input int InpStatusMs   = 10000; // Interval of status pushes, which keep the pipe alive (ms)
input int InpRetryMs    = 1000;  // First pause before connecting again (ms)
input int InpRetryMaxMs = 15000; // Longest pause between connection attempts (ms)

#define ZV_PIPE_NAME        "\\\\.\\pipe\\zentavira.bridge.v1"
#define ZV_PROTO            4
// What one reply may carry; Zentavira asks for at most 50,000 bars and
// 200,000 ticks, and a frame may hold 64 MiB.
#define ZV_MAX_BARS         100000
#define ZV_MAX_TICKS        1000000
#define ZV_MAX_EVENTS       200000
#define ZV_MAX_BUFFERS      32
#define ZV_LIVE_TICKS       2000
// Requests are small; a longer frame means the stream is not ours.
#define ZV_MAX_REQUEST      1048576
// How long an indicator may take to calculate before the request fails;
// Zentavira itself gives up after 60 s.
#define ZV_INDICATOR_WAIT   50000
#define ZV_READ_SLICE       65536

// Frame kinds.
#define ZV_HELLO            1
#define ZV_SYMBOLS_REPLY    2
#define ZV_BARS_REPLY       3
#define ZV_BAR_UPDATE       4
#define ZV_TICK             5
#define ZV_ERROR            6
#define ZV_STATUS           7
#define ZV_TICKS_REPLY      8
#define ZV_SPEC_REPLY       9
#define ZV_CALENDAR_REPLY   10
#define ZV_INDICATOR_REPLY  11
#define ZV_REQ_SYMBOLS      101
#define ZV_REQ_BARS         102
#define ZV_REQ_SUBSCRIBE    103
#define ZV_REQ_UNSUBSCRIBE  104
#define ZV_REQ_TICKS        105
#define ZV_REQ_SPEC         106
#define ZV_REQ_CALENDAR     107
#define ZV_REQ_INDICATOR    108

// One live subscription: its id, what it follows, and what was pushed last.
struct ZvSub
  {
   uint              id;
   string            symbol;
   int               tf;
   long              last_msc;
   datetime          bar_time;
  };

// An indicator request waiting for its indicator to finish calculating.
struct ZvIndicatorJob
  {
   uint              id;
   int               handle;
   string            symbol;
   int               tf;
   string            name;
   long              to;
   int               count;
   ulong             deadline;
  };

int    g_pipe = INVALID_HANDLE;
ZV_ARRAY(uchar, g_in);
int    g_in_len = 0;
ZV_ARRAY(uchar, g_out);
int    g_out_len = 0;
ZV_ARRAY(ZvSub, g_subs);
ZV_ARRAY(ZvIndicatorJob, g_jobs);
ulong  g_next_live = 0;
ulong  g_next_status = 0;

//+------------------------------------------------------------------+
//| Terminal facts                                                    |
//+------------------------------------------------------------------+
// The trade server's offset from UTC, to the nearest quarter hour (the two
// clocks are read one after the other and may straddle a second).
int ZvGmtOffset()
  {
   long diff = (long)TimeTradeServer() - (long)TimeGMT();
   long half = diff >= 0 ? 450 : -450;
   return (int)(((diff + half) / 900) * 900);
  }

bool ZvOnline()
  {
   return TerminalInfoInteger(TERMINAL_CONNECTED) != 0;
  }

string ZvCompany()
  {
   string company = AccountInfoString(ACCOUNT_COMPANY);
   if(company == "")
      company = TerminalInfoString(TERMINAL_COMPANY);
   return company;
  }

bool ZvKnownSymbol(string symbol)
  {
   bool custom = false;
   return symbol != "" && SymbolExist(symbol, custom);
  }

bool ZvKnownTimeframe(uint tf)
  {
   switch(tf)
     {
      case 1: case 2: case 3: case 4: case 5: case 6: case 10: case 12: case 15: case 20: case 30:
      case 16385: case 16386: case 16387: case 16388: case 16390: case 16392: case 16396:
      case 16408: case 32769: case 49153:
         return true;
     }
   return false;
  }

double ZvNaN()
  {
   ZvF64Bits bits;
   bits.l = 0x7FF8000000000000;
   return bits.d;
  }

// A calendar figure: stored times 10^6, LONG_MIN when nothing is published.
double ZvCalendarFigure(long v)
  {
   if(v == LONG_MIN)
      return ZvNaN();
   return (double)v / 1000000.0;
  }

//+------------------------------------------------------------------+
//| Pipe                                                              |
//+------------------------------------------------------------------+
void ZvDisconnect(string why)
  {
   if(g_pipe == INVALID_HANDLE)
      return;
   FileClose(g_pipe);
   g_pipe = INVALID_HANDLE;
   g_in_len = 0;
   for(int i = 0; i < ArraySize(g_jobs); i++)
      IndicatorRelease(g_jobs[i].handle);
   ArrayResize(g_jobs, 0);
   ArrayResize(g_subs, 0);
   Print("ZentaviraBridge: connection ended: " + why);
  }

// Writes the first `len` bytes of the output buffer.
bool ZvSendOut(int len)
  {
   if(g_pipe == INVALID_HANDLE)
      return false;
   if(len <= 0)
      return true;
   ResetLastError();
   if(FileWriteArray(g_pipe, g_out, 0, len) != (uint)len)
     {
      ZvDisconnect("the pipe refused a write (error " + IntegerToString(GetLastError()) + ")");
      return false;
     }
   return true;
  }

bool ZvSendError(uint id, string text)
  {
   ZvFrameStart(g_out, g_out_len, ZV_ERROR);
   ZvPutU32(g_out, g_out_len, id);
   ZvPutStr(g_out, g_out_len, text);
   ZvFrameLength(g_out, g_out_len, 0);
   return ZvSendOut(g_out_len);
  }

bool ZvSendHello()
  {
   ZvFrameStart(g_out, g_out_len, ZV_HELLO);
   ZvPutU16(g_out, g_out_len, ZV_PROTO);
   ZvPutStr(g_out, g_out_len, TerminalInfoString(TERMINAL_DATA_PATH));
   ZvPutStr(g_out, g_out_len, TerminalInfoString(TERMINAL_PATH));
   ZvPutStr(g_out, g_out_len, ZvCompany());
   ZvPutStr(g_out, g_out_len, "");
   ZvPutStr(g_out, g_out_len, AccountInfoString(ACCOUNT_SERVER));
   ZvPutI64(g_out, g_out_len, 0);
   ZvPutU32(g_out, g_out_len, 0);
   ZvPutU32(g_out, g_out_len, (uint)ZvGmtOffset());
   ZvPutU8(g_out, g_out_len, ZvOnline() ? 1 : 0);
   ZvPutU8(g_out, g_out_len, AccountInfoInteger(ACCOUNT_TRADE_MODE) == ACCOUNT_TRADE_MODE_DEMO ? 1 : 0);
   ZvFrameLength(g_out, g_out_len, 0);
   return ZvSendOut(g_out_len);
  }

bool ZvSendStatus()
  {
   ZvFrameStart(g_out, g_out_len, ZV_STATUS);
   ZvPutU8(g_out, g_out_len, ZvOnline() ? 1 : 0);
   ZvPutU32(g_out, g_out_len, (uint)ZvGmtOffset());
   ZvPutI64(g_out, g_out_len, 0);
   ZvPutStr(g_out, g_out_len, AccountInfoString(ACCOUNT_SERVER));
   ZvFrameLength(g_out, g_out_len, 0);
   return ZvSendOut(g_out_len);
  }

bool ZvConnect()
  {
   ResetLastError();
   int h = FileOpen(ZV_PIPE_NAME, FILE_READ | FILE_WRITE | FILE_BIN);
   if(h == INVALID_HANDLE)
      return false;
   g_pipe = h;
   g_in_len = 0;
   ArrayResize(g_subs, 0);
   ArrayResize(g_jobs, 0);
   // The hello goes first and at once: Zentavira waits 5 s for it.
   if(!ZvSendHello())
      return false;
   ulong now = GetTickCount64();
   g_next_status = now + (ulong)InpStatusMs;
   g_next_live = now + (ulong)InpLiveMs;
   return true;
  }

//+------------------------------------------------------------------+
//| Replies                                                           |
//+------------------------------------------------------------------+
// One MqlRates record, field by field, for the small bar pushes.
void ZvPutRates(const MqlRates &r)
  {
   ZvPutI64(g_out, g_out_len, (long)r.time);
   ZvPutF64(g_out, g_out_len, r.open);
   ZvPutF64(g_out, g_out_len, r.high);
   ZvPutF64(g_out, g_out_len, r.low);
   ZvPutF64(g_out, g_out_len, r.close);
   ZvPutI64(g_out, g_out_len, r.tick_volume);
   ZvPutU32(g_out, g_out_len, (uint)r.spread);
   ZvPutI64(g_out, g_out_len, r.real_volume);
  }

void ZvAnswerSymbols(uint id)
  {
   ZvFrameStart(g_out, g_out_len, ZV_SYMBOLS_REPLY);
   ZvPutU32(g_out, g_out_len, id);
   int count_at = g_out_len;
   ZvPutU32(g_out, g_out_len, 0);
   int total = SymbolsTotal(false);
   int n = 0;
   for(int i = 0; i < total; i++)
     {
      string name = SymbolName(i, false);
      if(name == "")
         continue;
      ZvPutStr(g_out, g_out_len, name);
      ZvPutStr(g_out, g_out_len, SymbolInfoString(name, SYMBOL_DESCRIPTION));
      ZvPutStr(g_out, g_out_len, SymbolInfoString(name, SYMBOL_PATH));
      ZvPutU8(g_out, g_out_len, (uint)SymbolInfoInteger(name, SYMBOL_DIGITS));
      ZvPutU8(g_out, g_out_len, SymbolInfoInteger(name, SYMBOL_SELECT) != 0 ? 1 : 0);
      n++;
     }
   int at = count_at;
   ZvPutU32(g_out, at, (uint)n);
   ZvFrameLength(g_out, g_out_len, 0);
   ZvSendOut(g_out_len);
  }

// Checks a request's symbol and timeframe; answers the error itself.
bool ZvCheckSeries(uint id, string symbol, uint tf)
  {
   if(!ZvKnownSymbol(symbol))
     {
      ZvSendError(id, "Unknown symbol " + symbol);
      return false;
     }
   if(!ZvKnownTimeframe(tf))
     {
      ZvSendError(id, "Unknown timeframe " + IntegerToString(tf));
      return false;
     }
   return true;
  }

void ZvAnswerBars(uint id, string symbol, uint tf, long to, uint count)
  {
   if(!ZvCheckSeries(id, symbol, tf))
      return;
   if(count == 0)
      count = 1;
   if(count > ZV_MAX_BARS)
      count = ZV_MAX_BARS;
   ZV_ARRAY(MqlRates, rates);
   ResetLastError();
   int n = to > 0 ? CopyRates(symbol, (ENUM_TIMEFRAMES)tf, (datetime)to, (int)count, rates)
                  : CopyRates(symbol, (ENUM_TIMEFRAMES)tf, 0, (int)count, rates);
   if(n < 0)
     {
      int err = GetLastError();
      // No bar at or before `to`: an empty page, not a failure.
      if(err != ERR_HISTORY_NOT_FOUND)
        {
         ZvSendError(id, "The terminal has no bars of " + symbol + " here (error " + IntegerToString(err) + ")");
         return;
        }
      n = 0;
     }
   ZvFrameStart(g_out, g_out_len, ZV_BARS_REPLY);
   ZvPutU32(g_out, g_out_len, id);
   ZvPutU32(g_out, g_out_len, (uint)n);
   ZvFrameLength(g_out, g_out_len, (long)n * sizeof(MqlRates));
   if(!ZvSendOut(g_out_len) || n == 0)
      return;
   ResetLastError();
   if(FileWriteArray(g_pipe, rates, 0, n) != (uint)n)
      ZvDisconnect("the pipe refused a write (error " + IntegerToString(GetLastError()) + ")");
  }

// One page of ticks from `from` (ms) up to, not including, `to`; `more` says
// that the page was cut at `most` (or just before it, at a change of time)
// and further ticks lie before `to`.
void ZvAnswerTicks(uint id, string symbol, long from, long to, uint most)
  {
   if(!ZvKnownSymbol(symbol))
     {
      ZvSendError(id, "Unknown symbol " + symbol);
      return;
     }
   if(most == 0)
      most = 1;
   if(most > ZV_MAX_TICKS)
      most = ZV_MAX_TICKS;
   ZV_ARRAY(MqlTick, ticks);
   int n = 0;
   if(to > from)
     {
      // A start of 0 would ask for the newest ticks instead.
      ulong start = from > 0 ? (ulong)from : 1;
      ResetLastError();
      n = CopyTicks(symbol, ticks, COPY_TICKS_INFO, start, most + 1);
      if(n < 0)
        {
         ZvSendError(id, "The terminal has no ticks of " + symbol + " here (error " + IntegerToString(GetLastError()) + ")");
         return;
        }
     }
   int keep = 0;
   while(keep < n && keep < (int)most && ticks[keep].time_msc < to)
      keep++;
   bool more = keep == (int)most && n > (int)most && ticks[most].time_msc < to;
   // Zentavira asks for the next page from 1 ms after this page's last tick,
   // so a page that ends inside a millisecond would lose that millisecond's
   // other ticks: end it before them (unless the whole page is one instant).
   if(more)
     {
      int cut = keep;
      while(cut > 0 && ticks[cut - 1].time_msc == ticks[keep].time_msc)
         cut--;
      if(cut > 0)
         keep = cut;
     }
   ZvFrameStart(g_out, g_out_len, ZV_TICKS_REPLY);
   ZvPutU32(g_out, g_out_len, id);
   ZvPutU32(g_out, g_out_len, (uint)keep);
   ZvPutU8(g_out, g_out_len, more ? 1 : 0);
   ZvFrameLength(g_out, g_out_len, (long)keep * sizeof(MqlTick));
   if(!ZvSendOut(g_out_len) || keep == 0)
      return;
   ResetLastError();
   if(FileWriteArray(g_pipe, ticks, 0, keep) != (uint)keep)
      ZvDisconnect("the pipe refused a write (error " + IntegerToString(GetLastError()) + ")");
  }

void ZvAnswerSpec(uint id, string symbol)
  {
   if(!ZvKnownSymbol(symbol))
     {
      ZvSendError(id, "Unknown symbol " + symbol);
      return;
     }
   double ask = SymbolInfoDouble(symbol, SYMBOL_ASK);
   double margin = 0;
   if(!OrderCalcMargin(ORDER_TYPE_BUY, symbol, 1.0, ask, margin))
      margin = 0;
   ZvFrameStart(g_out, g_out_len, ZV_SPEC_REPLY);
   ZvPutU32(g_out, g_out_len, id);
   ZvPutU8(g_out, g_out_len, (uint)SymbolInfoInteger(symbol, SYMBOL_DIGITS));
   ZvPutF64(g_out, g_out_len, SymbolInfoDouble(symbol, SYMBOL_POINT));
   ZvPutF64(g_out, g_out_len, SymbolInfoDouble(symbol, SYMBOL_TRADE_CONTRACT_SIZE));
   ZvPutF64(g_out, g_out_len, SymbolInfoDouble(symbol, SYMBOL_TRADE_TICK_SIZE));
   ZvPutF64(g_out, g_out_len, SymbolInfoDouble(symbol, SYMBOL_TRADE_TICK_VALUE));
   ZvPutF64(g_out, g_out_len, SymbolInfoDouble(symbol, SYMBOL_VOLUME_MIN));
   ZvPutF64(g_out, g_out_len, SymbolInfoDouble(symbol, SYMBOL_VOLUME_MAX));
   ZvPutF64(g_out, g_out_len, SymbolInfoDouble(symbol, SYMBOL_VOLUME_STEP));
   ZvPutF64(g_out, g_out_len, margin);
   ZvPutF64(g_out, g_out_len, SymbolInfoDouble(symbol, SYMBOL_SWAP_LONG));
   ZvPutF64(g_out, g_out_len, SymbolInfoDouble(symbol, SYMBOL_SWAP_SHORT));
   ZvPutU32(g_out, g_out_len, (uint)SymbolInfoInteger(symbol, SYMBOL_SWAP_MODE));
   ZvPutU32(g_out, g_out_len, (uint)SymbolInfoInteger(symbol, SYMBOL_SWAP_ROLLOVER3DAYS));
   ZvPutU32(g_out, g_out_len, (uint)SymbolInfoInteger(symbol, SYMBOL_TRADE_STOPS_LEVEL));
   ZvPutU32(g_out, g_out_len, (uint)SymbolInfoInteger(symbol, SYMBOL_SPREAD));
   ZvPutU32(g_out, g_out_len, (uint)AccountInfoInteger(ACCOUNT_LEVERAGE));
   ZvPutF64(g_out, g_out_len, SymbolInfoDouble(symbol, SYMBOL_BID));
   ZvPutF64(g_out, g_out_len, ask);
   ZvPutStr(g_out, g_out_len, SymbolInfoString(symbol, SYMBOL_CURRENCY_PROFIT));
   ZvPutStr(g_out, g_out_len, AccountInfoString(ACCOUNT_CURRENCY));
   ZvFrameLength(g_out, g_out_len, 0);
   ZvSendOut(g_out_len);
  }

void ZvAnswerCalendar(uint id, long from, long to)
  {
   ZV_ARRAY(MqlCalendarValue, values);
   ResetLastError();
   if(!CalendarValueHistory(values, (datetime)from, (datetime)to))
     {
      int err = GetLastError();
      if(err != ERR_CALENDAR_NO_DATA && err != 0)
        {
         ZvSendError(id, "The terminal's calendar is not available (error " + IntegerToString(err) + ")");
         return;
        }
      ArrayResize(values, 0);
     }
   ZvFrameStart(g_out, g_out_len, ZV_CALENDAR_REPLY);
   ZvPutU32(g_out, g_out_len, id);
   int count_at = g_out_len;
   ZvPutU32(g_out, g_out_len, 0);
   int n = 0;
   MqlCalendarEvent ev;
   MqlCalendarCountry country;
   ulong event_id = 0;
   ulong country_id = 0;
   bool have_event = false;
   bool have_country = false;
   int total = ArraySize(values);
   for(int i = 0; i < total && n < ZV_MAX_EVENTS; i++)
     {
      if((long)values[i].time < from || (long)values[i].time > to)
         continue;
      // Values of one event often follow each other: look it up once.
      if(!have_event || values[i].event_id != event_id)
        {
         event_id = values[i].event_id;
         have_event = CalendarEventById(event_id, ev);
        }
      if(!have_event)
         continue;
      if(!have_country || ev.country_id != country_id)
        {
         country_id = ev.country_id;
         have_country = CalendarCountryById(country_id, country);
        }
      if(!have_country)
         continue;
      long previous = values[i].revised_prev_value != LONG_MIN ? values[i].revised_prev_value : values[i].prev_value;
      ZvPutI64(g_out, g_out_len, (long)values[i].time);
      ZvPutStr(g_out, g_out_len, country.currency);
      ZvPutStr(g_out, g_out_len, country.code);
      ZvPutU8(g_out, g_out_len, (uint)ev.importance);
      ZvPutStr(g_out, g_out_len, ev.name);
      ZvPutF64(g_out, g_out_len, ZvCalendarFigure(values[i].actual_value));
      ZvPutF64(g_out, g_out_len, ZvCalendarFigure(values[i].forecast_value));
      ZvPutF64(g_out, g_out_len, ZvCalendarFigure(previous));
      ZvPutU8(g_out, g_out_len, (uint)ev.unit);
      ZvPutU8(g_out, g_out_len, (uint)ev.multiplier);
      ZvPutU8(g_out, g_out_len, (uint)ev.digits);
      n++;
     }
   int at = count_at;
   ZvPutU32(g_out, at, (uint)n);
   ZvFrameLength(g_out, g_out_len, 0);
   ZvSendOut(g_out_len);
  }

// Starts an indicator on the terminal; the reply goes out once it has
// calculated (ZvRunJobs).
void ZvStartIndicator(uint id, string symbol, uint tf, string name, long to, uint count)
  {
   if(!ZvCheckSeries(id, symbol, tf))
      return;
   if(count == 0)
      count = 1;
   if(count > ZV_MAX_BARS)
      count = ZV_MAX_BARS;
   ResetLastError();
   int handle = iCustom(symbol, (ENUM_TIMEFRAMES)tf, name);
   if(handle == INVALID_HANDLE)
     {
      ZvSendError(id, "Unknown indicator " + name);
      return;
     }
   int at = ArraySize(g_jobs);
   ArrayResize(g_jobs, at + 1);
   g_jobs[at].id = id;
   g_jobs[at].handle = handle;
   g_jobs[at].symbol = symbol;
   g_jobs[at].tf = (int)tf;
   g_jobs[at].name = name;
   g_jobs[at].to = to;
   g_jobs[at].count = (int)count;
   g_jobs[at].deadline = GetTickCount64() + ZV_INDICATOR_WAIT;
  }

// The values of a calculated indicator: its bar times, then each buffer it
// has, aligned with the times at their newest end.
void ZvAnswerIndicator(const ZvIndicatorJob &job)
  {
   ENUM_TIMEFRAMES tf = (ENUM_TIMEFRAMES)job.tf;
   ZV_ARRAY(datetime, times);
   ResetLastError();
   int n = job.to > 0 ? CopyTime(job.symbol, tf, (datetime)job.to, job.count, times)
                      : CopyTime(job.symbol, tf, 0, job.count, times);
   if(n < 0)
     {
      int err = GetLastError();
      if(err != ERR_HISTORY_NOT_FOUND)
        {
         ZvSendError(job.id, "The terminal has no bars of " + job.symbol + " here (error " + IntegerToString(err) + ")");
         return;
        }
      n = 0;
     }
   ZvFrameStart(g_out, g_out_len, ZV_INDICATOR_REPLY);
   ZvPutU32(g_out, g_out_len, job.id);
   ZvPutU32(g_out, g_out_len, (uint)n);
   int buffers_at = g_out_len;
   ZvPutU8(g_out, g_out_len, 0);
   for(int i = 0; i < n; i++)
      ZvPutI64(g_out, g_out_len, (long)times[i]);
   int k = 0;
   ZV_ARRAY(double, values);
   for(int b = 0; b < ZV_MAX_BUFFERS; b++)
     {
      ResetLastError();
      int got = job.to > 0 ? CopyBuffer(job.handle, b, (datetime)job.to, job.count, values)
                           : CopyBuffer(job.handle, b, 0, job.count, values);
      if(got < 0)
         break;  // past the indicator's last buffer
      for(int i = 0; i < n; i++)
        {
         int j = got - n + i;
         ZvPutF64(g_out, g_out_len, j >= 0 ? values[j] : EMPTY_VALUE);
        }
      k++;
     }
   if(k == 0 && n > 0)
     {
      ZvSendError(job.id, "The indicator " + job.name + " gave no values");
      return;
     }
   g_out[buffers_at] = (uchar)k;
   ZvFrameLength(g_out, g_out_len, 0);
   ZvSendOut(g_out_len);
  }

void ZvRunJobs()
  {
   ulong now = GetTickCount64();
   int i = 0;
   while(i < ArraySize(g_jobs) && g_pipe != INVALID_HANDLE)
     {
      int calculated = BarsCalculated(g_jobs[i].handle);
      if(calculated <= 0 && now < g_jobs[i].deadline)
        {
         i++;
         continue;
        }
      ZvIndicatorJob job = g_jobs[i];
      int last = ArraySize(g_jobs) - 1;
      if(i < last)
         g_jobs[i] = g_jobs[last];
      ArrayResize(g_jobs, last);
      if(calculated > 0)
         ZvAnswerIndicator(job);
      else
         ZvSendError(job.id, "The indicator " + job.name + " did not finish calculating");
      IndicatorRelease(job.handle);
     }
  }

//+------------------------------------------------------------------+
//| Live data                                                         |
//+------------------------------------------------------------------+
// New ticks since the last push, then the bar they changed (with the bar
// before it when a new one has just begun). All of it in one write.
void ZvPushLive(int s)
  {
   ZvSub sub = g_subs[s];
   ENUM_TIMEFRAMES tf = (ENUM_TIMEFRAMES)sub.tf;
   g_out_len = 0;
   ZV_ARRAY(MqlTick, ticks);
   int n = CopyTicks(sub.symbol, ticks, COPY_TICKS_INFO, (ulong)(sub.last_msc + 1), ZV_LIVE_TICKS);
   for(int i = 0; i < n; i++)
     {
      int start = g_out_len;
      ZvPutU32(g_out, g_out_len, 0);
      ZvPutU16(g_out, g_out_len, ZV_TICK);
      ZvPutU32(g_out, g_out_len, sub.id);
      ZvPutI64(g_out, g_out_len, ticks[i].time_msc);
      ZvPutF64(g_out, g_out_len, ticks[i].bid);
      ZvPutF64(g_out, g_out_len, ticks[i].ask);
      int at = start;
      ZvPutU32(g_out, at, (uint)(g_out_len - start - 4));
     }
   if(n > 0)
      g_subs[s].last_msc = ticks[n - 1].time_msc;
   if(n > 0 || sub.bar_time == 0)
     {
      ZV_ARRAY(MqlRates, rates);
      int got = CopyRates(sub.symbol, tf, 0, 2, rates);
      if(got > 0)
        {
         bool both = got == 2 && sub.bar_time != 0 && rates[1].time != sub.bar_time;
         int start = g_out_len;
         ZvPutU32(g_out, g_out_len, 0);
         ZvPutU16(g_out, g_out_len, ZV_BAR_UPDATE);
         ZvPutU32(g_out, g_out_len, sub.id);
         ZvPutU32(g_out, g_out_len, both ? 2 : 1);
         if(both)
            ZvPutRates(rates[0]);
         ZvPutRates(rates[got - 1]);
         int at = start;
         ZvPutU32(g_out, at, (uint)(g_out_len - start - 4));
         g_subs[s].bar_time = rates[got - 1].time;
        }
     }
   ZvSendOut(g_out_len);
  }

void ZvSubscribe(uint id, string symbol, uint tf)
  {
   if(!ZvCheckSeries(id, symbol, tf))
      return;
   // Ticks of a symbol reach the terminal only while it is in Market Watch.
   SymbolSelect(symbol, true);
   MqlTick last;
   long last_msc = (long)TimeTradeServer() * 1000;
   if(SymbolInfoTick(symbol, last) && last.time_msc > 0)
      last_msc = last.time_msc;
   int at = ArraySize(g_subs);
   ArrayResize(g_subs, at + 1);
   g_subs[at].id = id;
   g_subs[at].symbol = symbol;
   g_subs[at].tf = (int)tf;
   g_subs[at].last_msc = last_msc;
   g_subs[at].bar_time = 0;
   ZvPushLive(at);
  }

void ZvUnsubscribe(uint id)
  {
   for(int i = 0; i < ArraySize(g_subs); i++)
     {
      if(g_subs[i].id != id)
         continue;
      int last = ArraySize(g_subs) - 1;
      if(i < last)
         g_subs[i] = g_subs[last];
      ArrayResize(g_subs, last);
      return;
     }
  }

//+------------------------------------------------------------------+
//| Requests                                                          |
//+------------------------------------------------------------------+
void ZvHandle(uint kind, int pos, int end)
  {
   uint id = 0;
   if(kind < ZV_REQ_SYMBOLS || kind > ZV_REQ_INDICATOR || !ZvTakeU32(g_in, pos, end, id))
      return;  // not a request of ours, or nothing to answer to
   string symbol = "";
   string name = "";
   uint tf = 0;
   uint count = 0;
   long from = 0;
   long to = 0;
   bool ok = true;
   switch(kind)
     {
      case ZV_REQ_SYMBOLS:
         ZvAnswerSymbols(id);
         return;
      case ZV_REQ_BARS:
         ok = ZvTakeStr(g_in, pos, end, symbol) && ZvTakeU32(g_in, pos, end, tf) &&
              ZvTakeI64(g_in, pos, end, to) && ZvTakeU32(g_in, pos, end, count);
         if(ok)
            ZvAnswerBars(id, symbol, tf, to, count);
         break;
      case ZV_REQ_SUBSCRIBE:
         ok = ZvTakeStr(g_in, pos, end, symbol) && ZvTakeU32(g_in, pos, end, tf);
         if(ok)
            ZvSubscribe(id, symbol, tf);
         break;
      case ZV_REQ_UNSUBSCRIBE:
         ZvUnsubscribe(id);
         return;
      case ZV_REQ_TICKS:
         ok = ZvTakeStr(g_in, pos, end, symbol) && ZvTakeI64(g_in, pos, end, from) &&
              ZvTakeI64(g_in, pos, end, to) && ZvTakeU32(g_in, pos, end, count);
         if(ok)
            ZvAnswerTicks(id, symbol, from, to, count);
         break;
      case ZV_REQ_SPEC:
         ok = ZvTakeStr(g_in, pos, end, symbol);
         if(ok)
            ZvAnswerSpec(id, symbol);
         break;
      case ZV_REQ_CALENDAR:
         ok = ZvTakeI64(g_in, pos, end, from) && ZvTakeI64(g_in, pos, end, to);
         if(ok)
            ZvAnswerCalendar(id, from, to);
         break;
      case ZV_REQ_INDICATOR:
         ok = ZvTakeStr(g_in, pos, end, symbol) && ZvTakeU32(g_in, pos, end, tf) &&
              ZvTakeStr(g_in, pos, end, name) && ZvTakeI64(g_in, pos, end, to) &&
              ZvTakeU32(g_in, pos, end, count);
         if(ok)
            ZvStartIndicator(id, symbol, tf, name, to, count);
         break;
     }
   if(!ok)
      ZvSendError(id, "The bridge could not read this request");
  }

// Takes what the pipe holds without waiting and handles every whole frame
// in it. True when something arrived.
bool ZvPump()
  {
   ResetLastError();
   long ready = (long)FileSize(g_pipe);
   int err = GetLastError();
   if(err != 0)
     {
      ZvDisconnect("the pipe was closed (error " + IntegerToString(err) + ")");
      return false;
     }
   if(ready <= 0)
      return false;
   if(ready > ZV_READ_SLICE)
      ready = ZV_READ_SLICE;
   ZvReserve(g_in, g_in_len + (int)ready);
   ResetLastError();
   uint got = FileReadArray(g_pipe, g_in, g_in_len, (int)ready);
   if(got == 0)
     {
      ZvDisconnect("the pipe could not be read (error " + IntegerToString(GetLastError()) + ")");
      return false;
     }
   g_in_len += (int)got;
   int pos = 0;
   while(g_in_len - pos >= 4)
     {
      uint len = (uint)g_in[pos] | ((uint)g_in[pos + 1] << 8) | ((uint)g_in[pos + 2] << 16) | ((uint)g_in[pos + 3] << 24);
      if(len < 2 || len > ZV_MAX_REQUEST)
        {
         ZvDisconnect("a frame of " + IntegerToString(len) + " bytes came in");
         return true;
        }
      if((uint)(g_in_len - pos - 4) < len)
         break;
      uint kind = (uint)g_in[pos + 4] | ((uint)g_in[pos + 5] << 8);
      ZvHandle(kind, pos + 6, pos + 4 + (int)len);
      if(g_pipe == INVALID_HANDLE)
         return true;
      pos += 4 + (int)len;
     }
   // Keep the start of a frame that is still arriving at the front.
   int rest = g_in_len - pos;
   for(int i = 0; i < rest && pos > 0; i++)
      g_in[i] = g_in[pos + i];
   g_in_len = rest;
   return true;
  }

//+------------------------------------------------------------------+
//| Service program start function                                   |
//+------------------------------------------------------------------+
void OnStart()
  {
   int retry = InpRetryMs;
   ulong next_try = 0;
   bool reported = false;
   while(!IsStopped())
     {
      ulong now = GetTickCount64();
      if(g_pipe == INVALID_HANDLE)
        {
         if(now < next_try)
           {
            ulong left = next_try - now;
            Sleep(left < 50 ? (int)left : 50);
            continue;
           }
         if(ZvConnect())
           {
            Print("ZentaviraBridge: connected to Zentavira");
            retry = InpRetryMs;
            reported = false;
            continue;
           }
         ZvDisconnect("the hello could not be sent");
         if(!reported)
            Print("ZentaviraBridge: Zentavira is not reachable yet (error " + IntegerToString(GetLastError()) + "); trying again");
         reported = true;
         // Back off, so that a core that is down is not asked hundreds of times a second.
         next_try = now + (ulong)retry;
         retry = retry * 2 > InpRetryMaxMs ? InpRetryMaxMs : retry * 2;
         continue;
        }
      bool busy = ZvPump();
      if(g_pipe != INVALID_HANDLE)
         ZvRunJobs();
      now = GetTickCount64();
      if(g_pipe != INVALID_HANDLE && now >= g_next_live)
        {
         for(int s = 0; s < ArraySize(g_subs) && g_pipe != INVALID_HANDLE; s++)
            ZvPushLive(s);
         g_next_live = now + (ulong)InpLiveMs;
        }
      if(g_pipe != INVALID_HANDLE && now >= g_next_status)
        {
         ZvSendStatus();
         g_next_status = now + (ulong)InpStatusMs;
        }
      if(g_pipe == INVALID_HANDLE)
         next_try = GetTickCount64() + (ulong)InpRetryMs;
      else
         if(!busy)
            Sleep(InpPollMs);
     }
   ZvDisconnect("the service was stopped");
  }
//+------------------------------------------------------------------+
