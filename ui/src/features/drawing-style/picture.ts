// A chosen picture file as the image drawing keeps it: at most 640 px on its longer side, as a
// WebP data URL, so a large photograph does not fill the window's storage.

export const PICTURE_MAX_SIDE = 640;
export const PICTURE_QUALITY = 0.85;
export const PICTURE_UNREADABLE = "That file could not be read as a picture.";

/** The stored size of a w × h picture: scaled down to 640 px on its longer side, at least 1 px each way. */
export function storedPictureSize(w: number, h: number): { w: number; h: number } {
  const long = Math.max(w, h);
  if (long <= PICTURE_MAX_SIDE) return { w, h };
  const k = PICTURE_MAX_SIDE / long;
  return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)) };
}

/** Decodes a picture file and returns its stored data URL; fails with the user's sentence. */
export async function readPictureFile(file: Blob): Promise<string> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error(PICTURE_UNREADABLE);
  }
  try {
    const size = storedPictureSize(bitmap.width, bitmap.height);
    const canvas = document.createElement("canvas");
    canvas.width = size.w;
    canvas.height = size.h;
    const ctx = canvas.getContext("2d");
    if (!ctx || !(size.w > 0 && size.h > 0)) throw new Error(PICTURE_UNREADABLE);
    ctx.drawImage(bitmap, 0, 0, size.w, size.h);
    return canvas.toDataURL("image/webp", PICTURE_QUALITY);
  } finally {
    bitmap.close();
  }
}
