// What the page's build hands its scripts beyond the language: the sample
// document's bytes and the worker's script as text (esbuild's loaders).
interface Window {
    // The benchmark's and the tests' way to the worker (app.js).
    morvaneBench: { request(message: any, until: (reply: any) => boolean): Promise<any>; viewDrawn(): Promise<void> };
}
declare module '*.mqo' {
    const bytes: Uint8Array;
    export default bytes;
}
declare module '*.txt' {
    const text: string;
    export default text;
}
