// A chosen picture, made small enough to keep with the drawing in the page's storage.

export const PICTURE_SIDE = 640;
export const PICTURE_QUALITY = 0.85;
export const PICTURE_ERROR = "That file could not be read as a picture.";

/** The size a picture is kept at: its longer side at most `side`, proportions kept, at least 1 px each way. */
export function keptSize(w: number, h: number, side = PICTURE_SIDE): { w: number; h: number } {
  const long = Math.max(w, h);
  if (long <= side) return { w, h };
  const k = side / long;
  return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)) };
}

/** The picture as a data URL: WebP where the page's canvas writes it, else PNG. */
export async function pictureUrl(file: Blob, doc: Document = document): Promise<string> {
  const bitmap = await createImageBitmap(file);
  try {
    const size = keptSize(bitmap.width, bitmap.height);
    const canvas = doc.createElement("canvas");
    canvas.width = size.w;
    canvas.height = size.h;
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("no canvas");
    ctx.drawImage(bitmap, 0, 0, size.w, size.h);
    const webp = canvas.toDataURL("image/webp", PICTURE_QUALITY);
    return webp.startsWith("data:image/webp") ? webp : canvas.toDataURL("image/png");
  } finally {
    bitmap.close();
  }
}
