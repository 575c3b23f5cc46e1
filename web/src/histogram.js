// @ts-check
// A histogram of the move distances of a preview, from 0 to the range, on a
// 2D canvas: a gap in it is a good place for the range.
const bins = 40;

export function drawHistogram(canvas, distances, range, title) {
    const ratio = window.devicePixelRatio || 1;
    const w = canvas.clientWidth;
    const h = canvas.clientHeight;
    canvas.width = Math.floor(w * ratio);
    canvas.height = Math.floor(h * ratio);
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, w, h);
    g.font = '11px sans-serif';
    g.fillStyle = '#444';
    g.fillText(title, 4, 12);
    const counts = new Array(bins).fill(0);
    if (distances && range > 0) {
        for (const d of distances) counts[Math.min(bins - 1, Math.floor((d / range) * bins))]++;
    }
    const most = Math.max(1, ...counts);
    const top = 18;
    const bottom = h - 14;
    const barWidth = (w - 8) / bins;
    g.fillStyle = '#f97316';
    counts.forEach((c, i) => {
        const barHeight = ((bottom - top) * c) / most;
        g.fillRect(4 + i * barWidth, bottom - barHeight, Math.max(1, barWidth - 1), barHeight);
    });
    g.fillStyle = '#444';
    g.fillText('0', 4, h - 2);
    const end = range > 0 ? String(+range.toPrecision(4)) : '';
    g.fillText(end, w - 4 - g.measureText(end).width, h - 2);
    const peak = String(Math.max(...counts));
    g.fillText(peak, w - 4 - g.measureText(peak).width, 12);
    canvas.dataset.counts = counts.join(' ');
}
