//+------------------------------------------------------------------+
//| ZvFrames.mqh                                                      |
//| Frames of the bridge pipe: [u32 length][u16 kind][payload], all   |
//| integers little-endian, strings a u16 byte count and UTF-8.       |
//| Writers append to a byte buffer that grows by doubling; readers   |
//| take fields from a received payload and report when one does not |
//| fit instead of reading past it.                                   |
//+------------------------------------------------------------------+
#include "ZvPortable.mqh"

// The reinterpretation of a double as its 64-bit pattern, for f64 fields.
union ZvF64Bits
  {
   double            d;
   long              l;
  };

// Room for `need` bytes; grows by doubling so appending stays linear.
void ZvReserve(ZV_REF(uchar, b), int need)
  {
   int have = ArraySize(b);
   if(have >= need)
      return;
   int grow = have < 256 ? 256 : have;
   while(grow < need)
      grow *= 2;
   ArrayResize(b, grow);
  }

void ZvPutU8(ZV_REF(uchar, b), int &len, uint v)
  {
   ZvReserve(b, len + 1);
   b[len] = (uchar)(v & 0xFF);
   len++;
  }

void ZvPutU16(ZV_REF(uchar, b), int &len, uint v)
  {
   ZvReserve(b, len + 2);
   b[len] = (uchar)(v & 0xFF);
   b[len + 1] = (uchar)((v >> 8) & 0xFF);
   len += 2;
  }

void ZvPutU32(ZV_REF(uchar, b), int &len, uint v)
  {
   ZvReserve(b, len + 4);
   for(int i = 0; i < 4; i++)
      b[len + i] = (uchar)((v >> (8 * i)) & 0xFF);
   len += 4;
  }

void ZvPutI64(ZV_REF(uchar, b), int &len, long v)
  {
   ZvReserve(b, len + 8);
   for(int i = 0; i < 8; i++)
      b[len + i] = (uchar)((v >> (8 * i)) & 0xFF);
   len += 8;
  }

void ZvPutF64(ZV_REF(uchar, b), int &len, double v)
  {
   ZvF64Bits bits;
   bits.d = v;
   ZvPutI64(b, len, bits.l);
  }

// A string field: UTF-8 bytes, at most 65,535 of them (the count is a u16).
void ZvPutStr(ZV_REF(uchar, b), int &len, string s)
  {
   ZV_ARRAY(uchar, utf8);
   // The whole string and its terminating zero; the zero is not sent.
   int n = StringToCharArray(s, utf8, 0, -1, CP_UTF8) - 1;
   if(n < 0)
      n = 0;
   if(n > 65535)
      n = 65535;
   ZvPutU16(b, len, (uint)n);
   ZvReserve(b, len + n);
   for(int i = 0; i < n; i++)
      b[len + i] = utf8[i];
   len += n;
  }

// Starts a frame of `kind`; its length is filled in by ZvFrameLength.
void ZvFrameStart(ZV_REF(uchar, b), int &len, uint kind)
  {
   len = 0;
   ZvPutU32(b, len, 0);
   ZvPutU16(b, len, kind);
  }

// Sets the length field: the bytes after it, including `trailing` bytes
// that are written straight after the buffer (record arrays).
void ZvFrameLength(ZV_REF(uchar, b), int len, long trailing)
  {
   long total = (long)len - 4 + trailing;
   for(int i = 0; i < 4; i++)
      b[i] = (uchar)((total >> (8 * i)) & 0xFF);
  }

//--- readers over a payload b[pos .. end)

bool ZvTakeU32(ZV_CREF(uchar, b), int &pos, int end, uint &v)
  {
   if(pos + 4 > end)
      return false;
   v = (uint)b[pos] | ((uint)b[pos + 1] << 8) | ((uint)b[pos + 2] << 16) | ((uint)b[pos + 3] << 24);
   pos += 4;
   return true;
  }

bool ZvTakeI64(ZV_CREF(uchar, b), int &pos, int end, long &v)
  {
   if(pos + 8 > end)
      return false;
   ulong u = 0;
   for(int i = 7; i >= 0; i--)
      u = (u << 8) | (ulong)b[pos + i];
   v = (long)u;
   pos += 8;
   return true;
  }

bool ZvTakeStr(ZV_CREF(uchar, b), int &pos, int end, string &s)
  {
   if(pos + 2 > end)
      return false;
   int n = (int)b[pos] | ((int)b[pos + 1] << 8);
   if(pos + 2 + n > end)
      return false;
   s = n > 0 ? CharArrayToString(b, pos + 2, n, CP_UTF8) : "";
   pos += 2 + n;
   return true;
  }
//+------------------------------------------------------------------+
