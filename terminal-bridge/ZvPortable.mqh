//+------------------------------------------------------------------+
//| ZvPortable.mqh                                                    |
//| The few things MQL5 writes in a way C++ does not: dynamic arrays  |
//| and array parameters. The service spells them with these macros; |
//| under MQL5 they are the plain language, and the C++ host build    |
//| (tools/bridge-host) gives them its own meaning in its one header. |
//+------------------------------------------------------------------+
#ifdef __MQL5__
#define ZV_ARRAY(T, name) T name[]
#define ZV_REF(T, name) T &name[]
#define ZV_CREF(T, name) const T &name[]
#endif
