// Maps dropped on the page, made into files the web build reads. The page's
// engine has no PNG or JPEG decoder (no libpng, zlib or libjpeg builds under
// its compiler without a download), so the worker decodes them here and hands
// the engine a netpbm file with the same samples:
//   - PNG through our own chunk reader and row filters, inflated by the
//     browser's DecompressionStream; the samples are kept at their own depth
//     (maxval 2^depth - 1), so the engine scales them exactly as for a PNG;
//   - JPEG through the browser's image decoder (its bytes may differ slightly
//     from libjpeg-turbo's, so a JPEG's ground can differ from quarlen's);
//   - P5, P6 and .r16 as they are.
// As in ddviewer: an 8- or 16-bit grey PNG, a P5 or a .r16 is a height map;
// every other picture (any other PNG, a JPEG, a P6) is the ground's colours. A refusal throws an Error whose message is the reason.
'use strict';

const kMaxSide = 65536;             // as the native readers' bounds
const kMaxCells = 2 ** 26;
const kInflateRatio = 1032;         // deflate's best: no more bytes than this per compressed byte

const kCrcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes, start, end) {
  let c = 0xffffffff;
  for (let i = start; i < end; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function ascii(bytes, start, end) {
  let text = '';
  for (let i = start; i < end; ++i) text += String.fromCharCode(bytes[i]);
  return text;
}

function checkSize(width, height) {
  if (width < 1 || height < 1) throw new Error('damaged PNG: a size of ' + width + ' x ' + height);
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxCells) {
    throw new Error('too large: ' + width + ' x ' + height + ' pixels (at most ' + kMaxCells + ' pixels, ' +
                    kMaxSide + ' a side)');
  }
}

// The chunks of a PNG: its header, palette, stated height units and the
// compressed image data, each chunk's CRC checked.
function readPngChunks(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const png = { palette: null, stated: null, data: [] };
  let at = 8, dataBytes = 0, ended = false;
  while (!ended) {
    if (at + 12 > bytes.length) throw new Error('damaged PNG: the file ends before its IEND chunk');
    const length = view.getUint32(at);
    const type = ascii(bytes, at + 4, at + 8);
    const start = at + 8, end = start + length;
    if (length > 0x7fffffff || end + 4 > bytes.length) throw new Error('damaged PNG: chunk ' + type + ' runs past the end');
    if (crc32(bytes, at + 4, end) !== view.getUint32(end)) throw new Error('damaged PNG: CRC error in chunk ' + type);
    if (type === 'IHDR') {
      if (length !== 13) throw new Error('damaged PNG: a header of ' + length + ' bytes');
      png.width = view.getUint32(start);
      png.height = view.getUint32(start + 4);
      png.depth = bytes[start + 8];
      png.colorType = bytes[start + 9];
      if (bytes[start + 10] !== 0 || bytes[start + 11] !== 0) throw new Error('damaged PNG: unknown compression or filter method');
      png.interlaced = bytes[start + 12] === 1;
    } else if (png.width === undefined) {
      throw new Error('damaged PNG: no header chunk first');
    } else if (type === 'PLTE') {
      png.palette = bytes.subarray(start, end);
    } else if (type === 'IDAT') {
      png.data.push(bytes.subarray(start, end));
      dataBytes += length;
    } else if (type === 'tEXt') {
      const zero = bytes.indexOf(0, start);
      if (zero >= start && zero < end && ascii(bytes, start, zero) === 'Height units') {
        const m = /^scale (\S+) offset (\S+)$/.exec(ascii(bytes, zero + 1, end));
        if (m && isFinite(Number(m[1])) && isFinite(Number(m[2]))) png.stated = { scale: m[1], offset: m[2] };
      }
    } else if (type === 'IEND') {
      ended = true;
    }
    at = end + 4;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[png.colorType];
  const depths = { 0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16] }[png.colorType];
  if (!channels || !depths.includes(png.depth)) {
    throw new Error('damaged PNG: colour type ' + png.colorType + ' with ' + png.depth + '-bit samples');
  }
  if (png.colorType === 3 && !png.palette) throw new Error('damaged PNG: a palette picture without its palette');
  if (png.interlaced) throw new Error('an interlaced PNG: the page reads PNGs saved without interlacing');
  checkSize(png.width, png.height);
  png.channels = channels;
  png.rowBytes = Math.ceil(png.width * channels * png.depth / 8);
  const needed = (png.rowBytes + 1) * png.height;
  if (needed > dataBytes * kInflateRatio) {
    throw new Error('damaged PNG: ' + png.width + ' x ' + png.height + ' pixels cannot come from ' + dataBytes +
                    ' bytes of image data');
  }
  return png;
}

// The image data inflated, no more of it than the rows take.
async function inflate(parts, needed) {
  const stream = new Blob(parts).stream().pipeThrough(new DecompressionStream('deflate'));
  const reader = stream.getReader();
  const out = new Uint8Array(needed);
  let filled = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      const take = Math.min(value.length, needed - filled);
      out.set(value.subarray(0, take), filled);
      filled += take;
      if (filled === needed) break;
    }
  } catch (e) {
    throw new Error('damaged PNG: the image data does not inflate (' + (e && e.message || e) + ')');
  } finally {
    reader.cancel().catch(() => {});
  }
  if (filled < needed) throw new Error('damaged PNG: not enough image data');
  return out;
}

// Undoes the five row filters in place; returns the rows without their filter bytes.
function unfilter(data, png) {
  const stride = png.rowBytes, bpp = Math.max(1, png.channels * png.depth / 8);
  const rows = new Uint8Array(stride * png.height);
  for (let y = 0; y < png.height; ++y) {
    const filter = data[y * (stride + 1)];
    const src = y * (stride + 1) + 1, row = y * stride, up = row - stride;
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? rows[row + i - bpp] : 0;
      const b = y > 0 ? rows[up + i] : 0;
      const c = y > 0 && i >= bpp ? rows[up + i - bpp] : 0;
      let predicted;
      switch (filter) {
      case 0: predicted = 0; break;
      case 1: predicted = a; break;
      case 2: predicted = b; break;
      case 3: predicted = (a + b) >> 1; break;
      case 4: {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      default: throw new Error('damaged PNG: unknown row filter ' + filter + ' in row ' + y);
      }
      rows[row + i] = (data[src + i] + predicted) & 0xff;
    }
  }
  return rows;
}

function netpbmHeader(magic, width, height, maxValue) {
  return new TextEncoder().encode(magic + '\n' + width + ' ' + height + '\n' + maxValue + '\n');
}

// The rows as a P5 (grey) or P6 (colour) file at the samples' own depth; alpha is dropped.
function pngToNetpbm(rows, png) {
  const { width, height, depth, colorType } = png;
  const palette = colorType === 3;
  const grey = colorType === 0 || colorType === 4;
  const outChannels = grey ? 1 : 3;
  const maxValue = palette ? 255 : 2 ** depth - 1;
  const wide = maxValue > 255;
  const header = netpbmHeader(grey ? 'P5' : 'P6', width, height, maxValue);
  const file = new Uint8Array(header.length + width * height * outChannels * (wide ? 2 : 1));
  file.set(header);
  let at = header.length;
  const entries = palette ? Math.floor(png.palette.length / 3) : 0;
  for (let y = 0; y < height; ++y) {
    const row = y * png.rowBytes;
    for (let x = 0; x < width; ++x) {
      if (depth < 8) {
        const bit = x * depth;
        const v = (rows[row + (bit >> 3)] >> (8 - depth - (bit & 7))) & maxValueOf(depth);
        if (palette) {
          if (v >= entries) throw new Error('damaged PNG: palette index ' + v + ' beyond its ' + entries + ' colours');
          file.set(png.palette.subarray(3 * v, 3 * v + 3), at);
          at += 3;
        } else {
          file[at++] = v;
        }
        continue;
      }
      const bytesPerSample = depth / 8;
      const pixel = row + x * png.channels * bytesPerSample;
      if (palette) {
        const v = rows[pixel];
        if (v >= entries) throw new Error('damaged PNG: palette index ' + v + ' beyond its ' + entries + ' colours');
        file.set(png.palette.subarray(3 * v, 3 * v + 3), at);
        at += 3;
        continue;
      }
      for (let c = 0; c < outChannels; ++c) {
        const s = pixel + c * bytesPerSample;
        if (wide) { file[at++] = rows[s]; file[at++] = rows[s + 1]; } else file[at++] = rows[s];
      }
    }
  }
  return file;
}

function maxValueOf(depth) { return 2 ** depth - 1; }

// A JPEG through the browser's decoder, as an 8-bit P6.
async function jpegToNetpbm(bytes) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }),
                                     { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (e) {
    throw new Error('damaged JPEG: the browser cannot decode it');
  }
  checkSize(bitmap.width, bitmap.height);
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
  const header = netpbmHeader('P6', bitmap.width, bitmap.height, 255);
  const file = new Uint8Array(header.length + bitmap.width * bitmap.height * 3);
  file.set(header);
  for (let i = 0, j = header.length; i < rgba.length; i += 4) {
    file[j++] = rgba[i];
    file[j++] = rgba[i + 1];
    file[j++] = rgba[i + 2];
  }
  return file;
}

// What a dropped map is and the file the engine reads:
// { heights: bool, file: Uint8Array, ending: '.pgm' | '.ppm' | '.r16', stated: {scale, offset} | null, kind: text }.
async function decodeDroppedMap(name, bytes) {
  if (bytes.length === 0) throw new Error('empty file');
  const starts = (...signature) => signature.every((b, i) => bytes[i] === b);
  if (starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) {
    const png = readPngChunks(bytes);
    const rows = unfilter(await inflate(png.data, (png.rowBytes + 1) * png.height), png);
    const heights = png.colorType === 0 && png.depth >= 8;
    return { heights, file: pngToNetpbm(rows, png), ending: png.colorType === 0 || png.colorType === 4 ? '.pgm' : '.ppm',
             stated: heights ? png.stated : null, kind: png.depth + '-bit PNG' };
  }
  if (starts(0xff, 0xd8, 0xff)) return { heights: false, file: await jpegToNetpbm(bytes), ending: '.ppm', stated: null, kind: 'JPEG' };
  if (starts(0x50, 0x35)) return { heights: true, file: bytes, ending: '.pgm', stated: null, kind: 'P5' };
  if (starts(0x50, 0x36)) return { heights: false, file: bytes, ending: '.ppm', stated: null, kind: 'P6' };
  if (/\.r16$/i.test(name)) return { heights: true, file: bytes, ending: '.r16', stated: null, kind: 'raw 16-bit' };
  throw new Error('not a map the page reads (PNG, JPEG, P5, P6 or .r16)');
}
